/*
 * Chooses the image file for a scene upload and hands back its path, or none when there is no
 * choice. The launch arguments are looked at first and can settle the answer without a window;
 * otherwise a callback runs the file dialog. Keeping that callback a parameter separates the order
 * of sources from the dialog itself. The sample picture used in the mock login mode is drawn on
 * first need and then found again at the same path.
 */
#include "assets/ScenePicking.h"

#include "client/DSColor.h"
#include "client/LaunchArgs.h"
#include "client/PrivateTempDir.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

namespace {

constexpr int kSampleWidth = 540;
constexpr int kSampleHeight = 960;

} // namespace

std::optional<QString> sampleSceneFolder()
{
    const std::optional<QString> root = privateTempFolder();
    if (!root)
        return std::nullopt;
    return *root + QStringLiteral("/vusk-uitest-scene");
}

std::optional<QString> makeSampleSceneFile(const QString &folder)
{
    // An empty folder means the default one; either way the folder must pass ensurePrivateFolder
    // before anything is written.
    std::optional<QString> dir = folder.isEmpty() ? sampleSceneFolder() : std::optional<QString>(folder);
    if (!dir)
        return std::nullopt;
    dir = ensurePrivateFolder(*dir);
    if (!dir)
        return std::nullopt;
    const QString path = *dir + QStringLiteral("/sample-scene.png");
    const QFileInfo existing(path);
    // A regular file already there is reused without reading its contents, so a changed size or
    // colour won't show until it is removed. A directory or symlink at that path gives none.
    if (existing.exists())
        return existing.isFile() && !existing.isSymLink() ? std::optional<QString>(path) : std::nullopt;

    QImage image(kSampleWidth, kSampleHeight, QImage::Format_RGB32);
    image.fill(DSColor::brandOutline());
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
    // half-written PNG that the check above would later reuse.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        file.cancelWriting();
        return std::nullopt;
    }
    if (!file.commit())
        return std::nullopt;
    return QFileInfo(path).isFile() ? std::optional<QString>(path) : std::nullopt;
}

QString sceneImageNameFilter()
{
    return QStringLiteral("PNG / JPEG (*.png *.PNG *.jpg *.JPG *.jpeg *.JPEG)");
}

QFileDialog *makeSceneFileDialog(QWidget *parent, const std::optional<QUrl> &startFolder)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setObjectName(QStringLiteral("scene.pick.dialog"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // One filter for both kinds, so JPEG files show beside PNG ones.
    dialog->setNameFilter(sceneImageNameFilter());
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("上传"));
    dialog->setWindowTitle(QStringLiteral("选一张场景图(PNG / JPG,单张 ≤ ") + QString::number(kSceneImageLimitMB)
                           + QStringLiteral("MB)"));
    if (startFolder && startFolder->isLocalFile())
        dialog->setDirectory(startFolder->toLocalFile());
    return dialog;
}

std::optional<QString> pickSceneImageFileFrom(const QStringList &arguments,
                                              const std::function<std::optional<QString>()> &runDialog,
                                              const QString &sampleFolder)
{
    // Mock login wins over a preset pick: with both present, the sample is returned, and a failure
    // to make it gives none rather than opening the dialog.
    if (arguments.contains(QStringLiteral("-uiTestMockLogin")))
        return makeSampleSceneFile(sampleFolder);
    if (const std::optional<QUrl> preset = uiTestScenePick(arguments))
        return preset->toLocalFile();
    // Calling an empty std::function would throw.
    if (!runDialog)
        return std::nullopt;
    return runDialog();
}

std::optional<QString> pickSceneImageFile()
{
    return pickSceneImageFileFrom(QCoreApplication::arguments(), []() -> std::optional<QString> {
        // The unique_ptr frees the dialog on each return, instead of leaving it to live as long as
        // its parent window.
        std::unique_ptr<QFileDialog> dialog(makeSceneFileDialog(QApplication::activeWindow(), processTriviewDirectory()));
        if (dialog->exec() != QDialog::Accepted)
            return std::nullopt;
        const QStringList files = dialog->selectedFiles();
        if (files.isEmpty() || files.first().isEmpty())
            return std::nullopt;
        return files.first();
    });
}

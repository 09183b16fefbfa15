/*
 * Turns each pick into panel options and hands them to a runner, which shows a modal file dialog
 * unless another was given. Launch arguments are looked at first for the image picks: they can
 * supply the files outright or the folder where the panel opens. A panel that yields no file ends
 * the whole pick with none.
 */
#include "avatars/PanelTriviewFilePicker.h"

#include "client/LaunchArgs.h"

#include <QFileDialog>
#include <QMimeDatabase>
#include <QSet>

namespace {

// "<label> (*.a *.b ...)" over every type whose name starts with prefix.
QString familyFilter(const QString &label, const QString &prefix)
{
    QStringList patterns;
    QSet<QString> seen;
    const QList<QMimeType> types = QMimeDatabase().allMimeTypes();
    for (const QMimeType &type : types) {
        if (!type.name().startsWith(prefix))
            continue;
        for (const QString &glob : type.globPatterns()) {
            // Several types can share a pattern; the set lets each in once.
            if (!seen.contains(glob)) {
                seen.insert(glob);
                patterns.append(glob);
            }
        }
    }
    // Sorting makes the text independent of the database's order: *.png, *.bmp and a second *.png
    // under 图片 become "图片 (*.bmp *.png)".
    patterns.sort();
    return label + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

QString typeFilter(const QString &mimeName, const QString &fallback)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeName);
    // A type can be known and still have no patterns to filter by, so that case takes the fallback
    // too.
    if (type.isValid() && !type.globPatterns().isEmpty())
        return type.filterString();
    return fallback;
}

QStringList imageFilters()
{
    return {familyFilter(QStringLiteral("图片"), QStringLiteral("image/")),
            typeFilter(QStringLiteral("image/png"), QStringLiteral("PNG (*.png)")),
            typeFilter(QStringLiteral("image/jpeg"), QStringLiteral("JPEG (*.jpg *.jpeg)")),
            typeFilter(QStringLiteral("image/heic"), QStringLiteral("HEIC (*.heic)"))};
}

QStringList audioFilters()
{
    return {familyFilter(QStringLiteral("音频"), QStringLiteral("audio/")),
            typeFilter(QStringLiteral("audio/mpeg"), QStringLiteral("MP3 (*.mp3)")),
            typeFilter(QStringLiteral("audio/mp4"), QStringLiteral("M4A (*.m4a)")),
            typeFilter(QStringLiteral("audio/x-wav"), QStringLiteral("WAV (*.wav)"))};
}

} // namespace

// The picks call m_runner without a check, which is why an empty one is replaced here.
PanelTriviewFilePicker::PanelTriviewFilePicker(PanelRunner runner, std::optional<QStringList> arguments)
    : m_runner(runner ? std::move(runner) : PanelRunner(&PanelTriviewFilePicker::runPanel))
    , m_arguments(std::move(arguments))
{
}

std::optional<QList<QUrl>> PanelTriviewFilePicker::autoPick() const
{
    return uiTestTriviewAutoPick(m_arguments ? *m_arguments : processArguments());
}

std::optional<QUrl> PanelTriviewFilePicker::triviewDirectory() const
{
    // Given arguments decide alone: if they name no folder, those of the process are not
    // consulted.
    if (m_arguments)
        return uiTestTriviewDirectory(*m_arguments);
    return processTriviewDirectory();
}

std::optional<PickedTriview> PanelTriviewFilePicker::pickTriview()
{
    // Exactly three files count, taken as front, left and right; with two or four the panels open
    // as if there were none.
    if (const auto files = autoPick(); files && files->size() == 3)
        return PickedTriview{files->at(0), files->at(1), files->at(2)};
    const auto directory = triviewDirectory();
    // The order here must match the fields of PickedTriview, which are filled by position below.
    const std::pair<const char *, const char *> panels[] = {
        {"选上半身正面照", "用这张当上半身正面"},
        {"选上半身左斜照", "用这张当上半身左斜"},
        {"选上半身右斜照", "用这张当上半身右斜"},
    };
    QList<QUrl> picked;
    for (const auto &[title, prompt] : panels) {
        const auto file = m_runner(imagePanel(QString::fromUtf8(title), QString::fromUtf8(prompt), directory));
        // Cancelling the third panel also drops the two files already chosen, so a partial triview
        // is never returned.
        if (!file)
            return std::nullopt;
        picked.append(*file);
    }
    return PickedTriview{picked.at(0), picked.at(1), picked.at(2)};
}

std::optional<QUrl> PanelTriviewFilePicker::pickOutfit()
{
    // One file is enough here; from a list of three the first is taken and the rest ignored.
    if (const auto files = autoPick(); files && !files->isEmpty())
        return files->first();
    return m_runner(imagePanel(QStringLiteral("选全身正面照"), QStringLiteral("用这张建一套服装"), triviewDirectory()));
}

std::optional<QUrl> PanelTriviewFilePicker::pickVoice()
{
    // Launch arguments play no part in this pick, so it goes to the runner even when they supply
    // image files.
    return m_runner(voicePanel());
}

OpenPanelOptions PanelTriviewFilePicker::imagePanel(const QString &title, const QString &prompt,
                                                 const std::optional<QUrl> &directory)
{
    // The title is passed a second time as the message because configure shows only the message.
    return OpenPanelOptions{title, prompt, title, imageFilters(), directory};
}

OpenPanelOptions PanelTriviewFilePicker::voicePanel()
{
    return OpenPanelOptions{QStringLiteral("选一段录音"), QStringLiteral("用这段"), QStringLiteral("选一段 5-15 秒的说话录音"),
                         audioFilters(), std::nullopt};
}

void PanelTriviewFilePicker::configure(QFileDialog &dialog, const OpenPanelOptions &options)
{
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowModality(Qt::ApplicationModal);
    // A file dialog has no message line: the message is its title.
    dialog.setWindowTitle(options.message);
    dialog.setLabelText(QFileDialog::Accept, options.prompt);
    dialog.setNameFilters(options.filters);
    // The first filter is the one covering the whole family, so the dialog starts with every
    // listed image or audio format visible. It has to be selected after the filters are set.
    if (!options.filters.isEmpty())
        dialog.selectNameFilter(options.filters.first());
    // Only a local URL has a path to open; otherwise the dialog keeps its own starting folder.
    if (options.directory && options.directory->isLocalFile())
        dialog.setDirectory(options.directory->toLocalFile());
}

std::optional<QUrl> PanelTriviewFilePicker::runPanel(const OpenPanelOptions &options)
{
    QFileDialog dialog;
    configure(dialog, options);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QList<QUrl> urls = dialog.selectedUrls();
    // An accepted dialog without a selection counts as cancelled, which keeps first() off an empty
    // list.
    if (urls.isEmpty())
        return std::nullopt;
    return urls.first();
}

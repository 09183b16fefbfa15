/*
 * Checks where a scene image comes from, in three independent slots. The first passes argument
 * lists and a counting lambda in place of the dialog to pickSceneImageFileFrom, so precedence
 * shows both in the returned path and in how often the dialog ran. The second inspects the real
 * dialog object without opening it. The third writes the sample image, then checks its pixels, the
 * folder's mode and its reuse. Each slot makes its own temporary folder and the class has no
 * members, so no slot relies on another having run.
 */
#include "assets/ScenePicking.h"
#include "client/PrivateTempDir.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Picking a scene image: where the file comes from, the dialog, the sample.
class TestScenePicking final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sourceOrder()
    {
        QTemporaryDir dir;
        const QString preset = dir.filePath(QStringLiteral("preset.jpg"));
        QFile file(preset);
        // One byte is enough: the preset is returned below, so the choice does not depend on the
        // file decoding as an image.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        // Only a path at this point; the folder has not been created.
        const QString samples = dir.filePath(QStringLiteral("samples"));
        int dialogs = 0;
        auto dialog = [&dialogs]() -> std::optional<QString> {
            ++dialogs;
            return QStringLiteral("/chosen.png");
        };
        const QString mock = QStringLiteral("-uiTestMockLogin");
        const QString pick = QStringLiteral("-uiTestScenePick");

        // The scripted mode wins over a preset file.
        const std::optional<QString> sample = pickSceneImageFileFrom({mock, pick, preset}, dialog, samples);
        QCOMPARE(sample, std::optional<QString>(samples + QStringLiteral("/sample-scene.png")));
        // Without the mock login argument the same preset is taken, so the sample needs both
        // flags.
        QCOMPARE(pickSceneImageFileFrom({pick, preset}, dialog, samples), std::optional<QString>(preset));
        QCOMPARE(dialogs, 0);

        // Unusable presets fall through to the dialog.
        for (const QStringList &arguments :
             {QStringList{pick, dir.path()}, QStringList{pick, dir.filePath(QStringLiteral("missing.png"))},
              QStringList{pick, QString()}, QStringList{pick, QStringLiteral("-x")}, QStringList{pick}, QStringList{}}) {
            // In order: a folder, a missing file, an empty argument, something that looks like an
            // option, nothing after the flag, and no flag at all.
            QCOMPARE(pickSceneImageFileFrom(arguments, dialog, samples), std::optional<QString>(QStringLiteral("/chosen.png")));
        }
        // The count was 0 before the loop, so each of the six lists opened the dialog exactly
        // once.
        QCOMPARE(dialogs, 6);
        // A dismissed dialog yields no path, and nothing is substituted for it.
        QCOMPARE(pickSceneImageFileFrom({}, [] { return std::optional<QString>(); }, samples), std::nullopt);
    }

    void dialogSettings()
    {
        QTemporaryDir dir;
        // The dialog has no parent widget, so the unique_ptr is its only owner.
        std::unique_ptr<QFileDialog> dialog(makeSceneFileDialog(nullptr, QUrl::fromLocalFile(dir.path())));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        // One filter that lets PNG and JPEG files show together, nothing else.
        QCOMPARE(dialog->nameFilters().size(), 1);
        QCOMPARE(dialog->selectedNameFilter(), dialog->nameFilters().first());
        const QString filter = dialog->nameFilters().first();
        const qsizetype open = filter.indexOf(QLatin1Char('('));
        // Takes the text between the brackets: for "Images (*.png *.jpg)" open is 7 and the
        // closing bracket is at 19, so mid(8, 11) gives "*.png *.jpg", which splits into two
        // patterns.
        const QStringList patterns =
            filter.mid(open + 1, filter.lastIndexOf(QLatin1Char(')')) - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString name : {QStringLiteral("a.png"), QStringLiteral("b.jpg"), QStringLiteral("c.jpeg"),
                                   QStringLiteral("D.JPG"), QStringLiteral("e.gif"), QStringLiteral("f.txt")}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // QDir matches name patterns without regard to case, so D.JPG is listed, while its plain
        // name sort puts capitals before small letters.
        QCOMPARE(QDir(dir.path()).entryList(patterns, QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("D.JPG"), QStringLiteral("a.png"), QStringLiteral("b.jpg"),
                              QStringLiteral("c.jpeg")}));
        QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("上传"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("选一张场景图(PNG / JPG,单张 ≤ 50MB)"));
        // Both sides are made canonical because the temporary path may run through a symbolic
        // link.
        QCOMPARE(QFileInfo(dialog->directory().absolutePath()).canonicalFilePath(), QFileInfo(dir.path()).canonicalFilePath());
        QVERIFY(!dialog->isVisible());
    }

    void sampleImage()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("vusk-uitest-scene"));
        // The folder does not exist yet, so the call has to create it as well as the file.
        const std::optional<QString> path = makeSampleSceneFile(folder);
        QVERIFY(path);
        QImage image(*path);
        QCOMPARE(image.size(), QSize(540, 960));
        QCOMPARE(image.pixelColor(0, 0), QColor(217, 206, 255));
        // The last pixel of a 540 by 960 image; matching the first corner shows the colour reaches
        // both ends.
        QCOMPARE(image.pixelColor(539, 959), QColor(217, 206, 255));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        // The mask drops the file type bits and leaves the permissions: the owner has full access,
        // group and others none.
        QCOMPARE(int(st.st_mode & 0777), 0700);

        // Reused as it is, never rewritten.
        QFile replaced(*path);
        QVERIFY(replaced.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Text that is no image, so a rewritten sample could not be mistaken for the kept file.
        replaced.write("mine");
        replaced.close();
        QCOMPARE(makeSampleSceneFile(folder), path);
        QFile again(*path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), QByteArray("mine"));

        // The default folder lies inside the private temporary folder.
        const std::optional<QString> standard = sampleSceneFolder();
        QVERIFY(standard);
        QCOMPARE(*standard, privateTempFolderPath() + QStringLiteral("/vusk-uitest-scene"));
    }
};

TESSARAN_TEST_MAIN(TestScenePicking)
#include "tst_scenepicking.moc"

// The open-panel picker with a scripted panel runner, the panel set-up and
// the microphone permission layer.
#include "avatars/PanelTriviewFilePicker.h"
#include "avatars/SystemMicrophoneAccess.h"
#include "support/TestMain.h"

#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Stands in for the open dialogs: `answers` is consumed from the front, one per panel, and `shown`
// records what each panel was asked to display. A nullopt answer means the operator cancelled.
struct ScriptedPanels
{
    QList<OpenPanelOptions> shown;
    QList<std::optional<QUrl>> answers;

    PanelTriviewFilePicker::PanelRunner runner()
    {
        // Captures `this`, so the struct must outlive the picker that holds the runner. Options
        // are recorded before the answer is taken, so cancelled panels count too, and an exhausted
        // queue acts as a cancel.
        return [this](const OpenPanelOptions &options) -> std::optional<QUrl> {
            shown.append(options);
            return answers.isEmpty() ? std::nullopt : answers.takeFirst();
        };
    }
};

// Builds a URL only; nothing needs to exist at that path, since the scripted panels hand it
// straight back.
QUrl file(const QString &name)
{
    return QUrl::fromLocalFile(QStringLiteral("/photos/") + name);
}

} // namespace

class TestFilePickers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void triviewRunsThreePanels()
    {
        ScriptedPanels panels;
        // The answers are consumed in the order front, left, right, so a picker that asked in
        // another order would fill the wrong fields.
        panels.answers = {file("f.jpg"), file("l.jpg"), file("r.jpg")};
        PanelTriviewFilePicker picker(panels.runner(), QStringList{});
        const auto picked = picker.pickTriview();
        QCOMPARE(picked, std::optional<PickedTriview>(PickedTriview{file("f.jpg"), file("l.jpg"), file("r.jpg")}));
        QCOMPARE(panels.shown.size(), 3);
        QCOMPARE(panels.shown.at(0).title, QStringLiteral("选上半身正面照"));
        QCOMPARE(panels.shown.at(0).prompt, QStringLiteral("用这张当上半身正面"));
        QCOMPARE(panels.shown.at(0).message, QStringLiteral("选上半身正面照"));
        QCOMPARE(panels.shown.at(1).title, QStringLiteral("选上半身左斜照"));
        QCOMPARE(panels.shown.at(1).prompt, QStringLiteral("用这张当上半身左斜"));
        QCOMPARE(panels.shown.at(2).title, QStringLiteral("选上半身右斜照"));
        QCOMPARE(panels.shown.at(2).prompt, QStringLiteral("用这张当上半身右斜"));
        QCOMPARE(panels.shown.at(0).directory, std::nullopt);
    }

    void cancelledSecondPanelEndsThePick()
    {
        ScriptedPanels panels;
        // The third answer is queued on purpose: a picker that carried on after the cancel would
        // take it and show a third panel.
        panels.answers = {file("f.jpg"), std::nullopt, file("r.jpg")};
        PanelTriviewFilePicker picker(panels.runner(), QStringList{});
        QCOMPARE(picker.pickTriview(), std::nullopt);
        QCOMPARE(panels.shown.size(), 2); // the third never shown
    }

    void outfitAndVoicePanels()
    {
        ScriptedPanels panels;
        panels.answers = {file("body.png"), file("v.mp3")};
        PanelTriviewFilePicker picker(panels.runner(), QStringList{});
        QCOMPARE(picker.pickOutfit(), std::optional<QUrl>(file("body.png")));
        QCOMPARE(picker.pickVoice(), std::optional<QUrl>(file("v.mp3")));
        // Both answers are used up by now, so this third panel gets nullopt.
        QCOMPARE(picker.pickVoice(), std::nullopt); // cancelled
        const OpenPanelOptions outfit = panels.shown.at(0);
        QCOMPARE(outfit.title, QStringLiteral("选全身正面照"));
        QCOMPARE(outfit.prompt, QStringLiteral("用这张建一套服装"));
        QCOMPARE(outfit.message, QStringLiteral("选全身正面照"));
        QVERIFY(outfit.filters.first().contains(QStringLiteral("*.png")));
        QVERIFY(outfit.filters.first().contains(QStringLiteral("*.heic")));
        // One combined filter comes first, followed by one for each format, which makes four for
        // three image formats. The voice panel below follows the same pattern with mp3, m4a and
        // wav.
        QCOMPARE(outfit.filters.size(), 4);
        QVERIFY(outfit.filters.at(1).contains(QStringLiteral("*.png")));
        QVERIFY(outfit.filters.at(2).contains(QStringLiteral("*.jpg")));
        QVERIFY(outfit.filters.at(3).contains(QStringLiteral("*.heic")));
        const OpenPanelOptions voice = panels.shown.at(1);
        QCOMPARE(voice.title, QStringLiteral("选一段录音"));
        QCOMPARE(voice.prompt, QStringLiteral("用这段"));
        QCOMPARE(voice.message, QStringLiteral("选一段 5-15 秒的说话录音"));
        QCOMPARE(voice.directory, std::nullopt);
        QCOMPARE(voice.filters.size(), 4);
        QVERIFY(voice.filters.at(0).contains(QStringLiteral("*.mp3")));
        QVERIFY(voice.filters.at(0).contains(QStringLiteral("*.wav")));
        QVERIFY(voice.filters.at(1).contains(QStringLiteral("*.mp3")));
        QVERIFY(voice.filters.at(2).contains(QStringLiteral("*.m4a")));
        QVERIFY(voice.filters.at(3).contains(QStringLiteral("*.wav")));
    }

    void testFolderAndAutoPick()
    {
        QTemporaryDir dir;
        const QStringList arguments{QStringLiteral("-uiTestTriviewDir"), dir.path()};
        ScriptedPanels panels;
        PanelTriviewFilePicker withFolder(panels.runner(), arguments);
        // No answers are queued, so the pick returns nullopt, yet the options are still recorded
        // and the starting folder can be read from them.
        QCOMPARE(withFolder.pickOutfit(), std::nullopt);
        QCOMPARE(panels.shown.at(0).directory, std::optional<QUrl>(QUrl::fromLocalFile(dir.path())));
        withFolder.pickVoice();
        QCOMPARE(panels.shown.at(1).directory, std::nullopt); // the voice panel opens anywhere

        // Opening for writing creates empty files, which is enough here because the picker is only
        // asked for their URLs.
        for (const char *name : {"front.jpg", "left.jpg", "right.jpg"}) {
            QFile photo(dir.filePath(QLatin1String(name)));
            QVERIFY(photo.open(QIODevice::WriteOnly));
        }
        // Has its own empty record, so the last check proves that automatic picking opened no
        // panel at all.
        ScriptedPanels none;
        PanelTriviewFilePicker autoPick(none.runner(), arguments + QStringList{QStringLiteral("-uiTestTriviewAutoPick")});
        const auto picked = autoPick.pickTriview();
        QVERIFY(picked);
        QCOMPARE(picked->front, QUrl::fromLocalFile(dir.filePath(QStringLiteral("front.jpg"))));
        QCOMPARE(picked->right, QUrl::fromLocalFile(dir.filePath(QStringLiteral("right.jpg"))));
        // The automatic outfit pick reuses the front photo, so the folder needs no fourth image.
        QCOMPARE(autoPick.pickOutfit(), std::optional<QUrl>(picked->front));
        QVERIFY(none.shown.isEmpty());
    }

    void dialogSetUp()
    {
        QTemporaryDir dir;
        QFileDialog dialog;
        const OpenPanelOptions options =
            PanelTriviewFilePicker::imagePanel(QStringLiteral("选全身正面照"), QStringLiteral("用这张建一套服装"),
                                               QUrl::fromLocalFile(dir.path()));
        // The dialog is configured but never run, so its settings can be read back without
        // blocking on a modal window.
        PanelTriviewFilePicker::configure(dialog, options);
        QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("选全身正面照"));
        QCOMPARE(dialog.labelText(QFileDialog::Accept), QStringLiteral("用这张建一套服装"));
        QCOMPARE(dialog.nameFilters(), options.filters);
        QCOMPARE(dialog.selectedNameFilter(), options.filters.first());
        // Compares canonical paths because a temporary folder may be reached through a symbolic
        // link, as on macOS, where the plain strings can differ.
        QCOMPARE(QDir(dialog.directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    }

    void microphonePermission()
    {
        qsizetype inputs = 0;
        // The callback reads `inputs` by reference, so changing the variable later changes the
        // status of the same object: 0 inputs give denied, 1 gives authorized.
        SystemMicrophoneAccess access([&inputs] { return inputs; });
        QCOMPARE(access.status(), MicrophoneAuthorization::denied);
        std::optional<bool> answer;
        access.request([&answer](bool granted) { answer = granted; });
        // The answer must not arrive inside request(), so a caller can finish its own work first;
        // the next line runs the event loop until it comes.
        QVERIFY(!answer); // on a later turn
        QTRY_COMPARE(answer, std::optional<bool>(false));
        inputs = 1;
        QCOMPARE(access.status(), MicrophoneAuthorization::authorized);
        // Cleared so that the value awaited below can only come from the second request.
        answer.reset();
        access.request([&answer](bool granted) { answer = granted; });
        QTRY_COMPARE(answer, std::optional<bool>(true));
    }
};

TESSARAN_TEST_MAIN(TestFilePickers)
#include "tst_filepickers.moc"

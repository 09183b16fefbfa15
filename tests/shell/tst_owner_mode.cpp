// Pieces that behave differently in the scripted mode follow the mode their
// owner hands them, never the process's launch arguments: each case runs in
// this process (no "-uiTestMockLogin") and again in a child run with that
// flag, and in both the piece given the scripted mode is scripted and the
// piece given the other mode is not.
#include "avatars/AudioRecorder.h"
#include "avatars/AvatarAssetsSheet.h"
#include "avatars/PanelTriviewFilePicker.h"
#include "avatars/QtAudioRecorder.h"
#include "avatars/TriviewFilePicker.h"
#include "client/LaunchArgs.h"
#include "credits/BillView.h"
#include "invites/InviteService.h"
#include "outputs/FileDownloader.h"
#include "outputs/HTTPFileDownloader.h"
#include "outputs/StubFileDownloader.h"
#include "scripted/MockInviteService.h"
#include "shell/ServiceFactories.h"
#include "support/FakeClock.h"
#include "support/SelfAsChild.h"
#include "support/TestMain.h"

#include <QTest>

#include <cstdio>

namespace {

constexpr char childVariable[] = "TESSARAN_OWNER_MODE_CHILD";

using ExportPicker = std::optional<QUrl> (*)(const QString &);

} // namespace

class TestOwnerMode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void givenMode_data()
    {
        QTest::addColumn<bool>("scripted");
        QTest::newRow("handed the scripted mode") << true;
        QTest::newRow("handed the live mode") << false;
    }

    // The materials sheet's own parts: the scripted file picker and recorder
    // only when its owner says the period is scripted.
    void materialsSheetParts_data() { givenMode_data(); }
    void materialsSheetParts()
    {
        QFETCH(bool, scripted);
        FakeClock clock;
        const AvatarAssetsSheet::Parts parts = AvatarAssetsSheet::defaultParts(nullptr, &clock, scripted);
        QCOMPARE(parts.scriptedMode, std::optional<bool>(scripted));
        QCOMPARE(dynamic_cast<MockTriviewFilePicker *>(parts.picker.get()) != nullptr, scripted);
        QCOMPARE(dynamic_cast<PanelTriviewFilePicker *>(parts.picker.get()) != nullptr, !scripted);
        QCOMPARE(dynamic_cast<StubAudioRecorder *>(parts.recorder.get()) != nullptr, scripted);
        QCOMPARE(dynamic_cast<QtAudioRecorder *>(parts.recorder.get()) != nullptr, !scripted);
        QCOMPARE(clock.pendingCount(), 0);
    }

    // The outputs' downloader, the bill's export picker and a service
    // factory, each made for the mode given.
    void downloaderExportAndService_data() { givenMode_data(); }
    void downloaderExportAndService()
    {
        QFETCH(bool, scripted);
        FakeClock clock;
        const std::shared_ptr<FileDownloader> downloader = makeFileDownloader(scripted, &clock);
        QCOMPARE(std::dynamic_pointer_cast<StubFileDownloader>(downloader) != nullptr, scripted);
        QCOMPARE(std::dynamic_pointer_cast<HTTPFileDownloader>(downloader) != nullptr, !scripted);

        const PickExportURL picker = exportURLPicker(scripted);
        const ExportPicker *target = picker.target<ExportPicker>();
        QVERIFY(target);
        const ExportPicker expected = scripted ? &scriptedExportURL : &panelExportURL;
        QVERIFY(*target == expected);

        const std::shared_ptr<InviteService> invites = makeInviteService(scripted);
        QCOMPARE(std::dynamic_pointer_cast<MockInviteService>(invites) != nullptr, scripted);
        QCOMPARE(std::dynamic_pointer_cast<HTTPInviteService>(invites) != nullptr, !scripted);
        QCOMPARE(clock.pendingCount(), 0);
    }

    // The same cases in a process launched as the scripted client.
    void sameInAScriptedProcess()
    {
        if (isMockLoginRun()) {
            std::fputs("launched scripted\n", stdout);
            std::fflush(stdout);
            QSKIP("this is the scripted child");
        }
        const ChildEnd end = runSelfAsChild(childVariable, QByteArrayLiteral("scripted"));
        QVERIFY2(end.ended && end.exitCode == 0, end.out.constData());
        // The child ran the cases under the flag, not nothing.
        QVERIFY2(end.out.contains("launched scripted"), end.out.constData());
        QVERIFY2(end.out.contains("PASS   : TestOwnerMode::materialsSheetParts(handed the live mode)"),
                 end.out.constData());
        QVERIFY2(end.out.contains("PASS   : TestOwnerMode::downloaderExportAndService(handed the live mode)"),
                 end.out.constData());
    }
};

static int runTests(int argc, char *argv[]) TESSARAN_TEST_MAIN_BODY(TestOwnerMode)

int main(int argc, char *argv[])
{
    // The child: the same cases in a process launched as the scripted client.
    if (!qgetenv(childVariable).isEmpty())
        return TestMain::runWithLaunchFlags<TestOwnerMode>(argc, argv, {"-uiTestMockLogin"});
    return runTests(argc, argv);
}

#include "tst_owner_mode.moc"

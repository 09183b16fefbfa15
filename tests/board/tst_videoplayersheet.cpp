/*
 * Checks that a video player sheet shows the right layer for its model's phase and cleans up
 * however it is closed or deleted. SheetRig holds the fake clock, the call counters and the
 * collected failure texts, and its open builds and shows a sheet on them. Tests then move the
 * clock, push statuses through sheet->model(), or press the sheet's own controls, and look the
 * widgets up by object name. Whichever way the sheet ends, the player must be stopped once and
 * nothing may stay on the clock.
 */
#include "board/VideoPlayerSheet.h"
#include "FakePlaybackBackend.h"
#include "support/FakeClock.h"
#include "support/ShownText.h"
#include "support/TestMain.h"

#include <QLabel>
#include <QPointer>
#include <QAbstractButton>
#include <QTest>

namespace {

// The third field, the subtitle, is empty, and the sheet then creates no subtitle label.
const VideoPlayTarget kTarget{"t1", "第2段", "", QUrl("https://cdn.example.com/2.mp4")};

// Declare the rig before the sheet it opens: the sheet borrows clock, and the failed handler
// appends to reports through this, so both have to outlive it.
struct SheetRig
{
    FakeClock clock;
    std::shared_ptr<PlaybackCalls> calls = std::make_shared<PlaybackCalls>();
    QStringList reports;

    std::unique_ptr<VideoPlayerSheet> open(const VideoPlayTarget &target = kTarget)
    {
        auto sheet = std::make_unique<VideoPlayerSheet>(target, clock, nullptr,
                                                        std::make_unique<FakePlaybackBackend>(calls));
        QObject::connect(sheet.get(), &VideoPlayerSheet::failed, sheet.get(),
                         [this](const QString &t) { reports.append(t); });
        sheet->show();
        return sheet;
    }
};

// A widget that was not created and one that is hidden both give false. isVisible also needs the
// sheet itself to be on show, which open sees to.
bool shown(QWidget *sheet, const char *name)
{
    auto *widget = sheet->findChild<QWidget *>(QString::fromLatin1(name));
    return widget && widget->isVisible();
}

} // namespace

class TestVideoPlayerSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void phasesShowTheirLayers()
    {
        SheetRig rig;
        const auto sheet = rig.open();
        QCOMPARE(sheet->objectName(), QStringLiteral("player.sheet"));
        QCOMPARE(sheet->width(), 420);
        QVERIFY(!sheet->findChild<QLabel *>("player.subtitle"));
        QCOMPARE(sheet->findChild<QAbstractButton *>("player.close")->accessibleName(), QStringLiteral("关闭"));
        QVERIFY(shown(sheet.get(), "player.loading"));
        QVERIFY(!shown(sheet.get(), "player.error"));
        // The time-out swaps the loading layer for the error layer. The failure pushed in
        // afterwards changes the text on show without adding a second report.
        rig.clock.advance(VideoPlayerModel::kLoadTimeoutMs);
        QVERIFY(!shown(sheet.get(), "player.loading"));
        QVERIFY(shown(sheet.get(), "player.error"));
        QCOMPARE(sheet->findChild<QLabel *>("player.error.text")->text(), QStringLiteral("视频载入超时"));
        sheet->model().applyItemStatus(VideoPlayerModel::ItemStatus::Failed, PlaybackFailure::Network);
        QCOMPARE(sheet->findChild<QLabel *>("player.error.text")->text(), QStringLiteral("网络断了,连不上视频"));
        QCOMPARE(rig.reports, QStringList{"视频载入超时"});
    }

    void anOwnerMayDeleteTheSheetWhereItHearsOfTheFailure_data()
    {
        QTest::addColumn<bool>("timesOut");
        QTest::addColumn<QString>("text");
        QTest::newRow("player error") << false << QStringLiteral("网络断了,连不上视频");
        QTest::newRow("time-out") << true << QStringLiteral("视频载入超时");
    }

    // The failure goes out once the sheet shows it, and an owner that closes
    // and deletes the sheet in its slot (as the square does when it retries)
    // leaves nothing behind: no use of the gone sheet, nothing on the clock,
    // the player stopped once.
    void anOwnerMayDeleteTheSheetWhereItHearsOfTheFailure()
    {
        QFETCH(bool, timesOut);
        QFETCH(QString, text);
        SheetRig rig;
        // Ownership is released because the slot below deletes the sheet; a unique_ptr would
        // delete it again. guard turns null once the sheet is gone.
        VideoPlayerSheet *sheet = rig.open().release();
        const QPointer<VideoPlayerSheet> guard(sheet);
        QObject owner;
        bool errorShownFirst = false;
        QStringList heard;
        QObject::connect(sheet, &VideoPlayerSheet::failed, &owner, [&](const QString &failure) {
            // Read before the delete, after which sheet dangles. The rig's handler was connected
            // earlier, in open, so it has already run and reports holds the text as well.
            errorShownFirst = shown(sheet, "player.error")
                && sheet->findChild<QLabel *>("player.error.text")->text() == failure;
            heard.append(failure);
            delete sheet;
        });
        if (timesOut)
            rig.clock.advance(VideoPlayerModel::kLoadTimeoutMs);
        else
            sheet->model().applyItemStatus(VideoPlayerModel::ItemStatus::Failed, PlaybackFailure::Network);
        QVERIFY(!guard);
        QVERIFY(errorShownFirst);
        QCOMPARE(heard, QStringList{text});
        QCOMPARE(rig.reports, QStringList{text});
        QCOMPARE(rig.clock.pendingCount(), 0);
        QCOMPARE(rig.calls->stops, 1);
    }

    void readyHidesOverlays()
    {
        SheetRig rig;
        const auto sheet = rig.open({"t2", "标题", "副标题", QUrl("https://cdn.example.com/2.mp4")});
        QCOMPARE(sheet->findChild<QLabel *>("player.subtitle")->text(), QStringLiteral("副标题"));
        sheet->model().applyItemStatus(VideoPlayerModel::ItemStatus::ReadyToPlay);
        QVERIFY(!shown(sheet.get(), "player.loading"));
        QVERIFY(!shown(sheet.get(), "player.error"));
        QCOMPARE(rig.calls->plays, 1);
        // With this attribute set, mouse events would pass the surface by, so it must be off once
        // the video can be used.
        QVERIFY(!sheet->findChild<QWidget *>("player.surface")->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    void serverTitlesShowLiterally_data()
    {
        QTest::addColumn<QString>("text");
        // Taken as rich text, the picture would ask for 20000 pixels and the styled row for a
        // 200-pixel font, so the height limit of 100 catches markup that is rendered. The link row
        // rests on the text comparison.
        QTest::newRow("picture") << QStringLiteral("<img src=\"/etc/x.png\" width=\"20000\" height=\"20000\">");
        QTest::newRow("styled") << QStringLiteral("<b style=\"font-size:200px\">官方</b>认证");
        QTest::newRow("link") << QStringLiteral("<a href=\"file:///etc\">点这里</a>");
    }

    void serverTitlesShowLiterally()
    {
        QFETCH(QString, text);
        SheetRig rig;
        const auto sheet = rig.open({"t3", text, text, QUrl("https://cdn.example.com/2.mp4")});
        for (const char *name : {"player.title", "player.subtitle"}) {
            const auto *label = sheet->findChild<QLabel *>(QString::fromLatin1(name));
            QVERIFY(label);
            QCOMPARE(shownText(label), text);
            // No size hint taken from the markup.
            QVERIFY2(label->sizeHint().height() < 100, name);
        }
    }

    void escapeStopsAndReportsNothing()
    {
        SheetRig rig;
        const auto sheet = rig.open();
        // The sheet object is still alive after Escape, so the stop and the emptied clock come
        // from closing it and not from its destructor.
        QTest::keyClick(sheet.get(), Qt::Key_Escape);
        QVERIFY(!sheet->isVisible());
        QCOMPARE(rig.calls->stops, 1);
        QCOMPARE(rig.clock.pendingCount(), 0);
        rig.clock.advance(VideoPlayerModel::kLoadTimeoutMs);
        QVERIFY(rig.reports.isEmpty());
    }

    void closeButtonStops()
    {
        SheetRig rig;
        auto sheet = rig.open();
        sheet->findChild<QAbstractButton *>("player.close")->click();
        QVERIFY(!sheet->isVisible());
        QCOMPARE(rig.calls->stops, 1);
        // The destructor must not stop the player a second time after the button already has, so
        // the count stays at 1.
        sheet.reset();
        QCOMPARE(rig.calls->stops, 1);
    }

    void destroyedWhileLoading()
    {
        SheetRig rig;
        auto sheet = rig.open();
        sheet.reset();
        QCOMPARE(rig.clock.pendingCount(), 0);
        QCOMPARE(rig.calls->stops, 1);
        // Lets events still queued by the sheet run, so that a late report would turn up here.
        QCoreApplication::processEvents();
        rig.clock.advance(VideoPlayerModel::kLoadTimeoutMs);
        QVERIFY(rig.reports.isEmpty());
    }
};

TESSARAN_TEST_MAIN(TestVideoPlayerSheet)
#include "tst_videoplayersheet.moc"

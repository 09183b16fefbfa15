/*
 * Checks InviteStore with no network and no real waiting for its timers: the fake service records
 * each request and holds it until the test answers or fails it, and the fake clock moves when a
 * test advances it. A test usually spawns a store task, settles until the expected request is
 * pending, answers it, settles until the busy flag falls, and then compares rows, codes, notice
 * and error. A successful create is followed by a forced list load, and creating() stays up until
 * that load is answered too. A resend puts a revoke in front, so its requests must be answered in
 * the order revoke, create, list.
 */
#include "FakeInviteService.h"
#include "client/Spawn.h"
#include "invites/InviteStore.h"
#include "client/SafeImage.h"
#include "support/FakeClock.h"
#include "support/FileSizeLimit.h"
#include "support/ImageSamples.h"
#include "support/ResidentPeak.h"
#include "support/Settle.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Waits for the condition as long as the QTRY_ checks do: a busy machine
// may bring the event late.
bool settle(const std::function<bool()> &condition, int timeoutMs = tessaranTryTimeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// The second argument of inviteRow acts as the row's status: in the polling tests 1 and 2 keep the
// poll alive, while 3 and 4 let it end. Rows built here are therefore pending ones.
InviteItem codeRow(const QString &token, const QString &label = QString(), bool withPicture = true)
{
    InviteItem item = inviteRow(token, 1, label);
    item.qrcode = withPicture ? makeSampleInviteQRCode(token) : QString();
    item.inviteUrl = QStringLiteral("https://invite.example.com/") + token;
    return item;
}

// A code whose QR picture is the given bytes.
InviteItem codeWithPicture(const QString &token, const QByteArray &picture)
{
    // Replaces the sample picture set by codeRow. The picture travels as Base64 text, so the bytes
    // may be any at all, a broken or oversized image included.
    InviteItem item = codeRow(token);
    item.qrcode = QString::fromLatin1(picture.toBase64());
    return item;
}

// n codes "t1" ... "tn".
QList<InviteItem> codeRows(int n)
{
    QList<InviteItem> rows;
    for (int i = 1; i <= n; ++i)
        rows.append(codeRow(QStringLiteral("t") + QString::number(i)));
    return rows;
}

} // namespace

// The invite store: throttled loads, the poll, create, resend, reveal, copy
// and export, on a fake clock and a fake service.
class TestInviteStore : public QObject
{
    Q_OBJECT

private:
    // The store is given a raw pointer to this clock, so the clock has to be destroyed after it.
    std::unique_ptr<FakeClock> clock;
    std::shared_ptr<FakeInviteService> service;
    std::shared_ptr<RecordingClipboard> clipboard;
    // Outside a running task this is the only strong reference, which is why the lifetime tests
    // can make the store go by resetting it.
    std::shared_ptr<InviteStore> store;

    // Runs an unforced load and answers it with rows.
    void loadRows(QList<InviteItem> rows)
    {
        // The throttle must be open when this is called, or no list request is made and the wait
        // below runs out. A test that has already loaded has to advance the clock by 5 s first.
        spawn(store->refresh(false), "test.refresh");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("list")) != nullptr; }));
        FakeInviteService::answerList(service->pending(QStringLiteral("list")), std::move(rows));
        QVERIFY(settle([this] { return !store->loading(); }));
    }

    // Answers the forced refresh that follows a create or resend.
    void answerFollowingList(QList<InviteItem> rows = {})
    {
        // The wait at the end is on creating() rather than loading(), because that flag covers the
        // whole run from the first request to the end of this load. With the default argument the
        // list comes back empty and the rows are cleared.
        QVERIFY(settle([this] { return service->pending(QStringLiteral("list")) != nullptr; }));
        FakeInviteService::answerList(service->pending(QStringLiteral("list")), std::move(rows));
        QVERIFY(settle([this] { return !store->creating(); }));
    }

private Q_SLOTS:
    void init()
    {
        // The clock and the service come first because the store's constructor takes both. The
        // recording clipboard is set before a test runs, so copies can be read back from a list
        // and the system clipboard is left alone.
        clock = std::make_unique<FakeClock>();
        service = std::make_shared<FakeInviteService>();
        clipboard = std::make_shared<RecordingClipboard>();
        store = std::make_shared<InviteStore>(service, clock.get());
        store->setClipboard(clipboard);
    }

    void cleanup()
    {
        // Requests still held are let go first, and their tasks run to an end while the store,
        // service and clock exist. The second run is for work woken by the store's own
        // destruction. The clock goes last because the store refers to it by raw pointer.
        service->releaseAll();
        Settle::runPending();
        store.reset();
        Settle::runPending();
        service.reset();
        clock.reset();
    }

    void throttlesUnforcedLoads()
    {
        loadRows({inviteRow(QStringLiteral("a"))});
        QCOMPARE(store->rows().size(), 1);
        // 3 s after the load ended is inside the throttle, so the refresh ends at once without a
        // request and is counted as a skip. That is why it can be awaited with nobody there to
        // answer.
        clock->advance(3000);
        awaitTask(store->refresh(false));
        QCOMPARE(store->throttledSkips(), 1);
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), 1);
        // A forced refresh ignores the throttle. It is spawned and not awaited, because it stays
        // suspended until the test answers.
        spawn(store->refresh(true), "test.forced");
        QVERIFY(settle([this] { return service->callsOf(QStringLiteral("list")).size() == 2; }));
        QVERIFY(service->callsOf(QStringLiteral("list")).last()->onlyActive);
        // The 5 s pass while the forced request is still open. Measured from its start the
        // throttle would be over, but it counts from the end of the load, so the next unforced
        // refresh makes no third request.
        clock->advance(5000);
        FakeInviteService::answerList(service->pending(QStringLiteral("list")), {});
        QVERIFY(settle([this] { return !store->loading(); }));
        spawn(store->refresh(false), "test.after");
        Settle::runPending();
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), 2); // 0 s since the forced one ended
    }

    void rowsRevisionRisesOnlyOnChange()
    {
        loadRows({inviteRow(QStringLiteral("a"), 1)});
        // The revision is read after a first load so that the later steps can be compared with it.
        // The same row again leaves it alone; the same token with status 2 instead of 1 raises it
        // by exactly one.
        const quint64 first = store->rowsRevision();
        QVERIFY(first > 0);
        spawn(store->refresh(true), "test.same");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("list")) != nullptr; }));
        FakeInviteService::answerList(service->pending(QStringLiteral("list")), {inviteRow(QStringLiteral("a"), 1)});
        QVERIFY(settle([this] { return !store->loading(); }));
        QCOMPARE(store->rowsRevision(), first);
        spawn(store->refresh(true), "test.changed");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("list")) != nullptr; }));
        FakeInviteService::answerList(service->pending(QStringLiteral("list")), {inviteRow(QStringLiteral("a"), 2)});
        QVERIFY(settle([this] { return !store->loading(); }));
        QCOMPARE(store->rowsRevision(), first + 1);
    }

    void failedLoadKeepsRowsAndCountsForTheThrottle()
    {
        loadRows({inviteRow(QStringLiteral("a")), inviteRow(QStringLiteral("b"))});
        // 6 s are enough to open the throttle, so this unforced refresh sends a request that can
        // then fail.
        clock->advance(6000);
        spawn(store->refresh(false), "test.refresh");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("list")) != nullptr; }));
        FakeInviteService::fail(service->pending(QStringLiteral("list")), APIError::http(502));
        QVERIFY(settle([this] { return !store->loading(); }));
        // An HTTP failure is shown as a general network message, whereas a business error shows
        // the service's own text, as in failedCreateKeepsTheForm.
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("网络异常,请重试")));
        QCOMPARE(store->rows().size(), 2);
        QCOMPARE(store->total(), 2);
        // The failed load ended 4 s ago and still holds the throttle shut. With the 1000 ms added
        // below 5 s have passed, and the next unforced load goes through.
        clock->advance(4000);
        awaitTask(store->refresh(false));
        QCOMPARE(store->throttledSkips(), 1);
        // A later success clears the error.
        clock->advance(1000);
        loadRows({});
        QCOMPARE(store->errorMsg(), std::nullopt);
        QVERIFY(store->rows().isEmpty());
    }

    void forcedRefreshDuringALoadRunsOnceAfterIt()
    {
        spawn(store->refresh(false), "test.first");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("list")) != nullptr; }));
        // A forced refresh that meets a running load leaves a request for a rerun and returns at
        // once, so it can be awaited here. The second call is merged into the same rerun.
        awaitTask(store->refresh(true));
        awaitTask(store->refresh(true));
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), 1);
        FakeInviteService::answerList(service->pending(QStringLiteral("list")), {inviteRow(QStringLiteral("old"))});
        // The rerun starts by itself when the first answer is in. loading() stays up across both
        // loads, yet the first answer's single row is already visible in between.
        QVERIFY(settle([this] { return service->callsOf(QStringLiteral("list")).size() == 2; }));
        QVERIFY(store->loading());
        QCOMPARE(store->rows().size(), 1);
        FakeInviteService::answerList(service->pending(QStringLiteral("list")),
                                      {inviteRow(QStringLiteral("new")), inviteRow(QStringLiteral("x"))});
        QVERIFY(settle([this] { return !store->loading(); }));
        QCOMPARE(store->rows().first().token, QStringLiteral("new"));
        // One load and one rerun make two requests, although refresh was called three times.
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), 2);
    }

    void cancelledLoadOnlyClearsLoading()
    {
        CancelToken appearance;
        // The copy shares its state with the original: cancelling appearance below reaches the
        // load that was given this token.
        const std::optional<CancelToken> token = appearance;
        spawn(store->refresh(false, token), "test.appear");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("list")) != nullptr; }));
        QVERIFY(store->loading());
        appearance.cancel();
        QVERIFY(settle([this] { return !store->loading(); }));
        QCOMPARE(store->errorMsg(), std::nullopt);
        // A cancelled load records no error and no load time. The next unforced refresh therefore
        // goes out although the clock has not moved.
        QCOMPARE(store->lastLoadedAt(), std::nullopt);
        // Not throttled: nothing was loaded.
        spawn(store->refresh(false), "test.again");
        QVERIFY(settle([this] { return service->callsOf(QStringLiteral("list")).size() == 2; }));
    }

    void createCounts_data()
    {
        // The quantity counts only when the input yields no label; otherwise the number of labels
        // decides. Either way the count sent is kept between 1 and 20.
        QTest::addColumn<QString>("input");
        QTest::addColumn<qint64>("qty");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QStringList>("labels");
        // Comma, enumeration comma and semicolon all separate, blanks around a label are trimmed,
        // and the empty part between the two semicolons is dropped. Four labels remain and win
        // over the quantity of 7.
        QTest::newRow("mixed separators")
            << QStringLiteral("甲, 乙、丙;;  丁 ") << qint64(7) << qint64(4)
            << QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("丁")};
        // The text stays one label with the comma inside it, so the count is 1 and not the
        // quantity of 3.
        QTest::newRow("full-width comma is no separator")
            << QStringLiteral("甲，乙") << qint64(3) << qint64(1) << QStringList{QStringLiteral("甲，乙")};
        QTest::newRow("qty 0") << QString() << qint64(0) << qint64(1) << QStringList();
        // With no labels the quantity is used and brought into range: 35 becomes 20, just as 0
        // becomes 1 in the row above.
        QTest::newRow("qty 35") << QString() << qint64(35) << qint64(20) << QStringList();
        // Separators and blanks alone yield no label, so the quantity of 5 applies as if the field
        // were empty.
        QTest::newRow("qty 5, blanks only") << QStringLiteral(" ,\t;") << qint64(5) << qint64(5) << QStringList();
        QStringList many;
        for (int i = 1; i <= 25; ++i)
            many.append(QStringLiteral("n") + QString::number(i));
        // The count stops at 20, but the label list is sent whole with all 25 entries.
        QTest::newRow("25 names") << many.join(QLatin1Char(',')) << qint64(1) << qint64(20) << many;
    }

    void createCounts()
    {
        QFETCH(QString, input);
        QFETCH(qint64, qty);
        QFETCH(qint64, count);
        QFETCH(QStringList, labels);
        store->setLabelInput(input);
        store->setQty(qty);
        store->setTargetTpaId(42);
        spawn(store->create(), "test.create");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("create")) != nullptr; }));
        // Only the outgoing request is examined. It is left unanswered, and cleanup releases it.
        const auto call = service->pending(QStringLiteral("create"));
        QCOMPARE(call->count, count);
        QCOMPARE(call->labels, labels);
        QCOMPARE(call->tpaId, quint64(42));
        QVERIFY(store->creating());
    }

    void createShowsTheNewCodes()
    {
        store->setLabelInput(QStringLiteral("A, B, C"));
        // The spy is attached before the create starts so that no emission is missed. Three codes
        // in one answer raise the sequence once, not three times.
        QSignalSpy seq(store.get(), &InviteStore::revealSeqChanged);
        spawn(store->create(), "test.create");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("create")) != nullptr; }));
        FakeInviteService::answerCreate(service->pending(QStringLiteral("create")),
                                        {codeRow(QStringLiteral("t1"), QStringLiteral("A")),
                                         codeRow(QStringLiteral("t2"), QStringLiteral("B")),
                                         codeRow(QStringLiteral("t3"), QStringLiteral("C"))});
        // From here the list request is held open, so the checks that follow prove that codes,
        // notice and cleared input do not wait for the reload.
        QVERIFY(settle([this] { return service->pending(QStringLiteral("list")) != nullptr; }));
        QVERIFY(store->creating());
        QCOMPARE(store->codes().size(), 3);
        QCOMPARE(store->codeIndex(), 0);
        QCOMPARE(store->currentCode()->token, QStringLiteral("t1"));
        QVERIFY(store->currentCode()->hasImage());
        QCOMPARE(store->revealSeq(), qint64(1));
        QCOMPARE(seq.size(), 1);
        QCOMPARE(store->notice(), std::optional<QString>(QStringLiteral("生成了 3 张码 · 用 ‹ › 逐张看和导出,一张发一个人")));
        QCOMPARE(store->labelInput(), QString());
        answerFollowingList({inviteRow(QStringLiteral("t1"))});
        // The rows come from the list answer, which held one row, and not from the three codes
        // just created.
        QCOMPARE(store->rows().size(), 1);
    }

    void createOneCodeNotice()
    {
        spawn(store->create(), "test.create");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("create")) != nullptr; }));
        FakeInviteService::answerCreate(service->pending(QStringLiteral("create")), {codeRow(QStringLiteral("t1"))});
        answerFollowingList();
        // Compared after the list load has succeeded, so that load must leave the notice in place.
        // A single code gets a text without the hint to page through.
        QCOMPARE(store->notice(), std::optional<QString>(QStringLiteral("码已生成,发给出镜人扫(24 小时内有效)")));
    }

    void emptyCreateAnswerClearsTheNoticeAndKeepsCodes()
    {
        spawn(store->create(), "test.create");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("create")) != nullptr; }));
        FakeInviteService::answerCreate(service->pending(QStringLiteral("create")), {codeRow(QStringLiteral("t1"))});
        answerFollowingList();
        // The first create left one code and a sequence of 1. The second succeeds but brings
        // nothing: the old code and the sequence stay, the old notice goes, and the input is
        // cleared as after any successful create.
        store->setLabelInput(QStringLiteral("X"));
        spawn(store->create(), "test.create2");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("create")) != nullptr; }));
        FakeInviteService::answerCreate(service->pending(QStringLiteral("create")), {});
        answerFollowingList();
        QCOMPARE(store->notice(), std::nullopt);
        QCOMPARE(store->codes().size(), 1);
        QCOMPARE(store->revealSeq(), qint64(1));
        QCOMPARE(store->labelInput(), QString());
    }

    // An answer holding more codes than were asked for shows those asked
    // for, in the answer's order, and says that there were more.
    void answerOfMoreCodesThanAskedShowsThoseAsked_data()
    {
        QTest::addColumn<bool>("resend");
        QTest::addColumn<qint64>("qty");
        QTest::addColumn<int>("answered");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("notice");
        // Of 40 answered codes 20 are kept, and the remark on the other 20 is appended to the
        // normal notice.
        QTest::newRow("40 answered to 20") << false << qint64(20) << 40 << 20
                                           << QStringLiteral("生成了 20 张码 · 用 ‹ › 逐张看和导出,一张发一个人"
                                                             " · 服务器多回了 20 张码,这里只显示要的 20 张");
        QTest::newRow("3 answered to 1") << false << qint64(1) << 3 << 1
                                         << QStringLiteral("码已生成,发给出镜人扫(24 小时内有效)"
                                                           " · 服务器多回了 2 张码,这里只显示要的 1 张");
        QTest::newRow("as many as asked") << false << qint64(5) << 5 << 5
                                          << QStringLiteral("生成了 5 张码 · 用 ‹ › 逐张看和导出,一张发一个人");
        // With fewer codes than asked for, the notice counts the two that came and does not
        // mention the missing three.
        QTest::newRow("fewer than asked") << false << qint64(5) << 2 << 2
                                          << QStringLiteral("生成了 2 张码 · 用 ‹ › 逐张看和导出,一张发一个人");
        // A resend asks for one code, so an answer of four leaves three to be reported behind the
        // resend's own notice.
        QTest::newRow("resend answered with 4") << true << qint64(1) << 4 << 1
                                                << QStringLiteral("旧码已作废,新码在上面,重新发给甲"
                                                                  " · 服务器多回了 3 张码,这里只显示要的 1 张");
    }
    void answerOfMoreCodesThanAskedShowsThoseAsked()
    {
        QFETCH(bool, resend);
        QFETCH(qint64, qty);
        QFETCH(int, answered);
        QFETCH(int, shown);
        QFETCH(QString, notice);
        store->setQty(qty);
        if (resend) {
            spawn(store->resend(inviteRow(QStringLiteral("old"), 1, QStringLiteral("甲"))), "test.resend");
            QVERIFY(settle([this] { return service->pending(QStringLiteral("revoke")) != nullptr; }));
            // The create request is sent only after the revoke has succeeded, so without this the
            // wait below would run out.
            FakeInviteService::finish(service->pending(QStringLiteral("revoke")));
        } else {
            spawn(store->create(), "test.create");
        }
        QVERIFY(settle([this] { return service->pending(QStringLiteral("create")) != nullptr; }));
        QCOMPARE(service->pending(QStringLiteral("create"))->count, qty);
        FakeInviteService::answerCreate(service->pending(QStringLiteral("create")), codeRows(answered));
        answerFollowingList();
        QCOMPARE(store->codes().size(), shown);
        for (int i = 0; i < shown; ++i) {
            // codeRows numbers its tokens from 1 while the list index starts at 0, so index 0 must
            // hold "t1". This also proves that the first codes are kept and the surplus is cut
            // from the end.
            QCOMPARE(store->codes().at(i).token, QStringLiteral("t") + QString::number(i + 1));
            QVERIFY(store->codes().at(i).hasImage());
        }
        QCOMPARE(store->notice(), std::optional<QString>(notice));
    }

    // Every QR picture is decoded at the size it is shown at, through the
    // decoder's bound: twenty codes of a small PNG that decodes to 4096 x
    // 4096 keep twenty pictures of the box's size, and showing them holds
    // no more than one decode's bound at a time.
    void largePicturesStayWithinThePictureBudget()
    {
        // The file is small but its picture is 16,777,216 pixels, which at four bytes a pixel is
        // 64 MiB. The same size made with 16 instead of 8 is refused in refusedPicturesAreSaid, so
        // this one lies within the decoder's bound.
        const QByteArray large = ImageSamples::blackPNG(4096, 4096, 8);
        QVERIFY(large.size() < 1024 * 1024);
        QList<InviteItem> rows;
        for (int i = 1; i <= 20; ++i)
            rows.append(codeWithPicture(QStringLiteral("t") + QString::number(i), large));
        // The quantity matches the answer, since codes beyond the number asked for would be cut
        // and fewer pictures decoded.
        store->setQty(20);
        qint64 growth = 0;
        {
            // Measuring starts before the create and covers just this block, so the list answer
            // and the checks below do not count towards the peak.
            ResidentPeak peak(&HeapMemory::bytes);
            spawn(store->create(), "test.create");
            QVERIFY(settle([this] { return service->pending(QStringLiteral("create")) != nullptr; }));
            FakeInviteService::answerCreate(service->pending(QStringLiteral("create")), rows);
            // Twenty decodes of 4096 x 4096 one after the other under the
            // sanitizers: a bound on a stuck store only, far beyond what a
            // busy machine takes.
            QVERIFY(settle([this] { return service->pending(QStringLiteral("list")) != nullptr; }, 240000));
            // The list request appears only after all the codes are decoded, so its arrival marks
            // the moment when the peak is complete.
            growth = peak.growth();
        }
        answerFollowingList();
        QCOMPARE(store->codes().size(), 20);
        qint64 kept = 0;
        for (const InviteCode &code : store->codes()) {
            QVERIFY(code.hasImage());
            QVERIFY(code.image.width() <= InviteStore::qrPictureSide && code.image.height() <= InviteStore::qrPictureSide);
            // Adds up the memory of the pictures kept. The limit below allows eight bytes for each
            // pixel of a full square, and its qint64 factor makes the product 64-bit.
            kept += code.image.sizeInBytes();
        }
        QVERIFY(kept <= 20 * qint64(InviteStore::qrPictureSide) * InviteStore::qrPictureSide * 8);
        // One decode's bound plus 32 MiB of slack is all that may be in use at once. Twenty full
        // pictures held together would come to 1280 MiB at four bytes a pixel. The shift by 20
        // turns bytes into MiB for the message.
        QVERIFY2(growth <= SafeImage::kMaxDecodeBytes + qint64(32) * 1024 * 1024,
                 qPrintable(QStringLiteral("%1 MiB").arg(growth >> 20)));
        QCOMPARE(store->notice(), std::optional<QString>(QStringLiteral("生成了 20 张码 · 用 ‹ › 逐张看和导出,一张发一个人")));
    }

    // A picture the decoder refuses (beyond its bound, or not a picture)
    // leaves its code without one, and the notice says so.
    void refusedPicturesAreSaid()
    {
        // Four codes are asked for so that none of the four answered is cut as surplus.
        store->setQty(4);
        spawn(store->create(), "test.create");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("create")) != nullptr; }));
        FakeInviteService::answerCreate(
            service->pending(QStringLiteral("create")),
            {codeRow(QStringLiteral("t1")), codeWithPicture(QStringLiteral("t2"), ImageSamples::pngHeaderOnly(5000, 5000)),
             codeWithPicture(QStringLiteral("t3"), ImageSamples::blackPNG(4096, 4096, 16)),
             codeWithPicture(QStringLiteral("t4"), QByteArray("not a picture"))});
        answerFollowingList();
        QCOMPARE(store->codes().size(), 4);
        QVERIFY(store->codes().at(0).hasImage());
        for (int i = 1; i < 4; ++i)
            QVERIFY(!store->codes().at(i).hasImage());
        // The reasons are counted apart: t2 and t3 are too large, t4 cannot be read. t2 carries
        // only a header and still counts as too large, so the declared size is judged before any
        // pixels are needed.
        QCOMPARE(store->notice(),
                 std::optional<QString>(QStringLiteral("生成了 4 张码 · 用 ‹ › 逐张看和导出,一张发一个人"
                                                       " · 2 张码的二维码图片过大,没有显示"
                                                       " · 1 张码的二维码读不出来,没有显示,点「复制邀请链接」把链接发给出镜人")));

        // A code fetched again whose picture is too large.
        spawn(store->reveal(inviteRow(QStringLiteral("t2"), 1, QStringLiteral("乙")), false), "test.reveal");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("reveal")) != nullptr; }));
        // The empty token is accepted as belonging to the row asked for. The refused picture does
        // not fail the reveal: the code becomes the current one without an image, and the notice
        // points to the link instead.
        FakeInviteService::answerReveal(
            service->pending(QStringLiteral("reveal")),
            {QString(), QString::fromLatin1(ImageSamples::pngHeaderOnly(5000, 5000).toBase64()), QString()});
        QVERIFY(settle([this] { return !store->revealing(); }));
        QVERIFY(!store->currentCode()->hasImage());
        QCOMPARE(store->notice(),
                 std::optional<QString>(QStringLiteral("二维码图片过大,没有显示;链接还在,点上面的「复制邀请链接」发给乙")));
    }

    void failedCreateKeepsTheForm()
    {
        store->setLabelInput(QStringLiteral("A"));
        spawn(store->create(), "test.create");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("create")) != nullptr; }));
        FakeInviteService::fail(service->pending(QStringLiteral("create")), APIError::business(400, QStringLiteral("额度不够")));
        QVERIFY(settle([this] { return !store->creating(); }));
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("额度不够")));
        QCOMPARE(store->labelInput(), QStringLiteral("A"));
        // A failed create does not reload the list. The form keeps its label, so the same request
        // can be sent again.
        QVERIFY(service->callsOf(QStringLiteral("list")).isEmpty());
    }

    void busyFlagsBlockEachOther()
    {
        spawn(store->reveal(inviteRow(QStringLiteral("r")), false), "test.reveal");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("reveal")) != nullptr; }));
        // The refused calls can be awaited because they return without a request while the reveal
        // is under way.
        awaitTask(store->create());
        awaitTask(store->resend(inviteRow(QStringLiteral("r"))));
        awaitTask(store->reveal(inviteRow(QStringLiteral("s")), false));
        // All kinds of request are counted here, so the one call is the first reveal; no create,
        // no revoke and no second reveal went out.
        QCOMPARE(service->calls.size(), 1);
    }

    void revealAnswers_data()
    {
        QTest::addColumn<QString>("answerToken");
        QTest::addColumn<QString>("qrcode");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("picture");
        // A reveal is accepted when the answer's token equals the row's or is empty. Whether a
        // picture can be made of the answer is a separate matter and does not decide acceptance.
        QTest::newRow("same token") << QStringLiteral("tok12345678") << makeSampleInviteQRCode(QStringLiteral("x")) << true << true;
        QTest::newRow("empty token") << QString() << makeSampleInviteQRCode(QStringLiteral("x")) << true << true;
        QTest::newRow("other token") << QStringLiteral("zzz") << makeSampleInviteQRCode(QStringLiteral("x")) << false << false;
        QTest::newRow("no picture") << QStringLiteral("tok12345678") << QString() << true << false;
        // Text that yields no picture is treated like an absent one: the code is taken over
        // without an image.
        QTest::newRow("not a picture") << QStringLiteral("tok12345678") << QStringLiteral("%%aGVsbG8=") << true << false;
    }

    void revealAnswers()
    {
        QFETCH(QString, answerToken);
        QFETCH(QString, qrcode);
        QFETCH(bool, accepted);
        QFETCH(bool, picture);
        // The row has no label, so the notices name it by its token, cut to the first eight
        // characters: "tok12345678" becomes "tok12345".
        const InviteItem row = inviteRow(QStringLiteral("tok12345678"));
        spawn(store->reveal(row, false), "test.reveal");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("reveal")) != nullptr; }));
        QCOMPARE(service->pending(QStringLiteral("reveal"))->token, row.token);
        QVERIFY(store->revealing());
        InviteCodePayload payload{answerToken, qrcode, QStringLiteral("https://l.example.com/1")};
        FakeInviteService::answerReveal(service->pending(QStringLiteral("reveal")), payload);
        QVERIFY(settle([this] { return !store->revealing(); }));
        if (!accepted) {
            // An answer for another token leaves no trace but the error: no code is stored and the
            // sequence stays at 0, so the wrong code is not shown for this row.
            QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("取回来的码对不上这一行,刷新一下再试")));
            QVERIFY(store->codes().isEmpty());
            QCOMPARE(store->revealSeq(), qint64(0));
            return;
        }
        QCOMPARE(store->codes().size(), 1);
        QCOMPARE(store->currentCode()->token, row.token);
        QCOMPARE(store->currentCode()->hasImage(), picture);
        // The text is kept exactly as answered, even when no image came of it.
        QCOMPARE(store->currentCode()->base64, qrcode);
        // The sequence rises for an accepted answer even without a picture, as there is still a
        // code to show.
        QCOMPARE(store->revealSeq(), qint64(1));
        QCOMPARE(store->notice(),
                 std::optional<QString>(picture ? QStringLiteral("邀请码 tok12345 的二维码已贴到上面,还是同一张码,他之前的进度不受影响")
                                                : QStringLiteral("二维码这次没取到;链接还在,点上面的「复制邀请链接」发给邀请码 tok12345")));
    }

    void revealThenCopyLink()
    {
        spawn(store->reveal(inviteRow(QStringLiteral("tok")), true), "test.reveal");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("reveal")) != nullptr; }));
        // The blank in front and the newline behind the link are trimmed before it is copied. The
        // answer has no picture, but since the reveal was asked to copy, the notice is about the
        // link alone.
        FakeInviteService::answerReveal(service->pending(QStringLiteral("reveal")),
                                        {QStringLiteral("tok"), QString(), QStringLiteral(" https://l.example.com/x \n")});
        QVERIFY(settle([this] { return !store->revealing(); }));
        QCOMPARE(clipboard->copied, QStringList{QStringLiteral("https://l.example.com/x")});
        QCOMPARE(store->notice(), std::optional<QString>(QStringLiteral("邀请链接已复制,直接发给出镜人点开就行(24 小时内有效)")));
    }

    void failedRevealKeepsCodes()
    {
        spawn(store->reveal(inviteRow(QStringLiteral("tok")), false), "test.reveal");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("reveal")) != nullptr; }));
        FakeInviteService::fail(service->pending(QStringLiteral("reveal")), APIError::business(400, QStringLiteral("这张码已失效")));
        QVERIFY(settle([this] { return !store->revealing(); }));
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("这张码已失效")));
        // The error takes the service's text, and no half-filled code is left behind by the failed
        // request.
        QVERIFY(store->codes().isEmpty());
    }

    void copyLink_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<bool>("isLink");
        QTest::newRow("https with spaces") << QStringLiteral("  https://a.example.com/x  ") << QStringLiteral("https://a.example.com/x") << true;
        QTest::newRow("http") << QStringLiteral("http://a.example.com/x") << QStringLiteral("http://a.example.com/x") << true;
        QTest::newRow("other scheme") << QStringLiteral("ftp://a.example.com/x") << QStringLiteral("TOKEN") << false;
        QTest::newRow("upper-case scheme") << QStringLiteral("HTTPS://a.example.com/x") << QStringLiteral("TOKEN") << false;
        QTest::newRow("empty") << QString() << QStringLiteral("TOKEN") << false;
    }

    void copyLink()
    {
        QFETCH(QString, url);
        QFETCH(QString, copied);
        QFETCH(bool, isLink);
        store->copyCurrentLink(); // no current code: nothing
        QVERIFY(clipboard->copied.isEmpty());
        spawn(store->reveal(inviteRow(QStringLiteral("TOKEN")), true), "test.reveal");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("reveal")) != nullptr; }));
        // The answer's token is empty, so the code takes over the row's "TOKEN", which is the text
        // expected on the clipboard when the link is not usable.
        FakeInviteService::answerReveal(service->pending(QStringLiteral("reveal")), {QString(), QString(), url});
        QVERIFY(settle([this] { return !store->revealing(); }));
        // The whole list is compared, so there was exactly one copy and the early call without a
        // code added none.
        QCOMPARE(clipboard->copied, QStringList{copied});
        QCOMPARE(store->notice(),
                 std::optional<QString>(isLink ? QStringLiteral("邀请链接已复制,直接发给出镜人点开就行(24 小时内有效)")
                                               : QStringLiteral("链接没生成,已复制邀请码 —— 让出镜人扫上面的二维码,或在小程序里手输这串码")));
    }

    void selectCodeStaysInside()
    {
        store->setQty(2);
        spawn(store->create(), "test.create");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("create")) != nullptr; }));
        FakeInviteService::answerCreate(service->pending(QStringLiteral("create")),
                                        {codeRow(QStringLiteral("a")), codeRow(QStringLiteral("b"))});
        answerFollowingList();
        // Moves off index 0 first, so that the next step tells ignoring from clamping: -1 clamped
        // would give 0, but the index stays 1. With two codes, 2 is just past the end and is
        // ignored as well.
        store->selectCode(1);
        QCOMPARE(store->codeIndex(), 1);
        store->selectCode(-1);
        QCOMPARE(store->codeIndex(), 1);
        store->selectCode(2);
        QCOMPARE(store->codeIndex(), 1);
        QCOMPARE(store->currentCode()->token, QStringLiteral("b"));
    }

    void pollsEvery15sWhileACodeIsPending()
    {
        loadRows({inviteRow(QStringLiteral("a"), 2)});
        store->startPolling();
        // A second start while the poll runs must not add another loop. The single throttled skip
        // checked below shows that only one first pass ran.
        store->startPolling();
        Settle::runPending();
        // The first pass falls inside the throttle and decides on the rows just loaded.
        QCOMPARE(store->throttledSkips(), 1);
        QVERIFY(store->isPolling());
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), 1);
        // One millisecond short of the interval nothing may be sent; the last one completes 15,000
        // ms and the poll loads.
        clock->advance(14999);
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), 1);
        clock->advance(1);
        QVERIFY(settle([this] { return service->callsOf(QStringLiteral("list")).size() == 2; }));
        // Status 1 is still pending, so the loop sleeps for another full interval after this
        // answer.
        FakeInviteService::answerList(service->pending(QStringLiteral("list")), {inviteRow(QStringLiteral("a"), 1)});
        QVERIFY(settle([this] { return !store->loading(); }));
        clock->advance(15000);
        QVERIFY(settle([this] { return service->callsOf(QStringLiteral("list")).size() == 3; }));
        // One loop: no other request came in between.
        FakeInviteService::answerList(service->pending(QStringLiteral("list")), {inviteRow(QStringLiteral("a"), 3)});
        // The answer with status 3 leaves nothing pending, so the loop ends by itself without
        // stopPolling.
        QVERIFY(settle([this] { return !store->isPolling(); }));
        // Four intervals pass with no fourth request, which shows that the loop has really ended.
        clock->advance(60000);
        Settle::runPending();
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), 3);
    }

    void pollingWithNothingPendingRunsOnePass()
    {
        loadRows({inviteRow(QStringLiteral("a"), 3), inviteRow(QStringLiteral("b"), 4)});
        store->startPolling();
        QVERIFY(settle([this] { return !store->isPolling(); }));
        // The one request belongs to loadRows. The poll's first pass was throttled, found only
        // statuses 3 and 4 in the rows at hand, and stopped.
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), 1);
    }

    void stopPollingCancelsTheSleep()
    {
        loadRows({inviteRow(QStringLiteral("a"), 1)});
        store->startPolling();
        // Lets the first pass finish and the loop go to sleep, so that the stop below meets it in
        // its sleep.
        Settle::runPending();
        store->stopPolling();
        QVERIFY(!store->isPolling());
        // Two intervals go by; a sleep that had survived the stop would wake and send a second
        // list request.
        clock->advance(30000);
        Settle::runPending();
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), 1);
    }

    void createRestartsPollingWhileShown()
    {
        loadRows({inviteRow(QStringLiteral("done"), 3)});
        store->startPolling(); // the panel is shown
        // The loop has ended, but the store still remembers that polling is wanted until
        // stopPolling is called. The create below relies on that.
        QVERIFY(settle([this] { return !store->isPolling(); }));
        spawn(store->create(), "test.create");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("create")) != nullptr; }));
        FakeInviteService::answerCreate(service->pending(QStringLiteral("create")), {codeRow(QStringLiteral("n"))});
        answerFollowingList({inviteRow(QStringLiteral("n"), 1)});
        // The list loaded after the create holds a pending row, and that is what sets the poll
        // going again.
        QVERIFY(store->isPolling());
        clock->advance(15000);
        // loadRows made the first request and the create's refresh the second, so the third is the
        // poll's own.
        QVERIFY(settle([this] { return service->callsOf(QStringLiteral("list")).size() == 3; }));

        // Not shown: nothing restarts it.
        store->stopPolling();
        FakeInviteService::answerList(service->pending(QStringLiteral("list")), {});
        QVERIFY(settle([this] { return !store->loading(); }));
        spawn(store->create(), "test.create2");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("create")) != nullptr; }));
        FakeInviteService::answerCreate(service->pending(QStringLiteral("create")), {codeRow(QStringLiteral("m"))});
        answerFollowingList({inviteRow(QStringLiteral("m"), 1)});
        // The new row is pending here as well, but after stopPolling a pending row alone does not
        // start the loop.
        QVERIFY(!store->isPolling());
    }

    void resendRevokesThenCreates()
    {
        // The account id 3 and the label come from this row. The form's own label, quantity and
        // target are not set here, so the request below shows that a resend uses the row.
        const InviteItem row = inviteRow(QStringLiteral("T"), 1, QStringLiteral("A"), 3);
        spawn(store->resend(row), "test.resend");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("revoke")) != nullptr; }));
        QCOMPARE(service->pending(QStringLiteral("revoke"))->token, QStringLiteral("T"));
        // The flag is up from the revoke on, which keeps a second create or resend out for the
        // whole sequence.
        QVERIFY(store->creating());
        FakeInviteService::finish(service->pending(QStringLiteral("revoke")));
        QVERIFY(settle([this] { return service->pending(QStringLiteral("create")) != nullptr; }));
        const auto create = service->pending(QStringLiteral("create"));
        // A resend replaces one code by one code, for the same account and under the same label.
        QCOMPARE(create->count, qint64(1));
        QCOMPARE(create->tpaId, quint64(3));
        QCOMPARE(create->labels, QStringList{QStringLiteral("A")});
        FakeInviteService::answerCreate(create, {codeRow(QStringLiteral("T2"), QStringLiteral("A"))});
        answerFollowingList({inviteRow(QStringLiteral("T2"))});
        QCOMPARE(store->notice(), std::optional<QString>(QStringLiteral("旧码已作废,新码在上面,重新发给A")));
        QCOMPARE(store->currentCode()->token, QStringLiteral("T2"));
        QCOMPARE(store->revealSeq(), qint64(1));
    }

    void resendWithoutLabelSendsNoLabels()
    {
        // An empty label must give an empty list, not a list with one empty string in it.
        spawn(store->resend(inviteRow(QStringLiteral("T"), 2, QString(), 9)), "test.resend");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("revoke")) != nullptr; }));
        FakeInviteService::finish(service->pending(QStringLiteral("revoke")));
        QVERIFY(settle([this] { return service->pending(QStringLiteral("create")) != nullptr; }));
        QCOMPARE(service->pending(QStringLiteral("create"))->labels, QStringList());
    }

    void failedRevokeStopsTheResend()
    {
        loadRows({inviteRow(QStringLiteral("T"))});
        spawn(store->resend(inviteRow(QStringLiteral("T"))), "test.resend");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("revoke")) != nullptr; }));
        FakeInviteService::fail(service->pending(QStringLiteral("revoke")), APIError::business(4001, QStringLiteral("令牌过期")));
        QVERIFY(settle([this] { return !store->creating(); }));
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("令牌过期")));
        QVERIFY(service->callsOf(QStringLiteral("create")).isEmpty());
        // The single list request is the one from loadRows. The revoke failed, so nothing is
        // created and no reload is made.
        QCOMPARE(service->callsOf(QStringLiteral("list")).size(), 1);
    }

    void failedReplacementRefreshesThenShowsTheError()
    {
        loadRows({inviteRow(QStringLiteral("T"))});
        spawn(store->resend(inviteRow(QStringLiteral("T"))), "test.resend");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("revoke")) != nullptr; }));
        FakeInviteService::finish(service->pending(QStringLiteral("revoke")));
        QVERIFY(settle([this] { return service->pending(QStringLiteral("create")) != nullptr; }));
        FakeInviteService::fail(service->pending(QStringLiteral("create")), APIError::business(400, QStringLiteral("满了")));
        // The revoke has already taken effect when the create fails, so the list is loaded all the
        // same, or the dead code would stay on show.
        QVERIFY(settle([this] { return service->pending(QStringLiteral("list")) != nullptr; }));
        QVERIFY(store->creating());
        FakeInviteService::answerList(service->pending(QStringLiteral("list")), {});
        QVERIFY(settle([this] { return !store->creating(); }));
        // The dead code left the list, and the success of the load did not hide the error.
        QVERIFY(store->rows().isEmpty());
        // A successful load clears the error, so the create's error has to be set, or set again,
        // after the reload to be still there.
        QCOMPARE(store->errorMsg(), std::optional<QString>(QStringLiteral("满了")));
    }

    void createAndResendRunOnThePeriodToken()
    {
        CancelToken period;
        // The token is handed over before the create starts, and cancelling it ends the request
        // while the store itself lives on.
        store->setPeriodToken(period);
        spawn(store->create(), "test.create");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("create")) != nullptr; }));
        period.cancel();
        QVERIFY(settle([this] { return !store->creating(); }));
        QVERIFY(service->callsOf(QStringLiteral("create")).first()->cancelled);
        QCOMPARE(store->errorMsg(), std::nullopt); // a cancellation is never shown
    }

    void storeReleasedDuringCreateAndResendStillFinishes()
    {
        // A QPointer turns null when the object is destroyed and does not keep it alive, so it
        // shows how long the running resend holds the store.
        QPointer<InviteStore> watch = store.get();
        spawn(store->resend(inviteRow(QStringLiteral("T"), 1, QStringLiteral("A"))), "test.resend");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("revoke")) != nullptr; }));
        store.reset(); // the grid went
        Settle::runPending();
        QVERIFY(watch);
        FakeInviteService::finish(service->pending(QStringLiteral("revoke")));
        QVERIFY(settle([this] { return service->pending(QStringLiteral("create")) != nullptr; }));
        // The store's release must not cancel this request: the old code is already revoked, and
        // stopping here would leave no replacement.
        QVERIFY(!service->pending(QStringLiteral("create"))->cancel.isCancelled());
        FakeInviteService::answerCreate(service->pending(QStringLiteral("create")), {codeRow(QStringLiteral("T2"))});
        QVERIFY(settle([this] { return service->pending(QStringLiteral("list")) != nullptr; }));
        FakeInviteService::answerList(service->pending(QStringLiteral("list")), {});
        // The resend held the last reference. Once the reload is answered the task ends and the
        // store is destroyed.
        QVERIFY(settle([&watch] { return watch.isNull(); }));
        store = std::make_shared<InviteStore>(service, clock.get());
    }

    void storeDestroyedDuringRevealAndPoll()
    {
        loadRows({inviteRow(QStringLiteral("a"), 1)});
        store->startPolling();
        Settle::runPending();
        // Wakes the poll from its sleep, so that the store is dropped while a list request is
        // open.
        clock->advance(15000);
        QVERIFY(settle([this] { return service->pending(QStringLiteral("list")) != nullptr; }));
        store.reset();
        Settle::runPending();
        // The poll's load ran on the store's lifetime: it was cancelled.
        QVERIFY(service->callsOf(QStringLiteral("list")).last()->cancelled);

        store = std::make_shared<InviteStore>(service, clock.get());
        spawn(store->reveal(inviteRow(QStringLiteral("a")), false), "test.reveal");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("reveal")) != nullptr; }));
        // The call is kept so that its cancelled flag can still be read after the store has gone.
        const auto reveal = service->pending(QStringLiteral("reveal"));
        store.reset();
        Settle::runPending();
        // Unlike a create or resend, a reveal does not keep the store alive: it is cancelled along
        // with it.
        QVERIFY(reveal->cancelled);
        // A full minute with no store: a leftover timer or sleep would wake here and touch the
        // destroyed object.
        clock->advance(60000);
        Settle::runPending();
        store = std::make_shared<InviteStore>(service, clock.get());
    }

    void storeDestroyedWhileDecodingCodes()
    {
        spawn(store->reveal(inviteRow(QStringLiteral("a")), false), "test.reveal");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("reveal")) != nullptr; }));
        FakeInviteService::answerReveal(service->pending(QStringLiteral("reveal")),
                                        {QString(), makeSampleInviteQRCode(QStringLiteral("a")), QString()});
        // The answer is being decoded off the main thread when the store goes.
        QVERIFY(settle([this] { return service->pendingCount() == 0; }));
        QCoreApplication::processEvents();
        store.reset();
        // The reveal wakes when its decode ends, finds the store gone and ends.
        QVERIFY(settle([] { return !Settle::spawnedTaskRunning(QStringLiteral("test.reveal")); }));
        Settle::runPending();
        store = std::make_shared<InviteStore>(service, clock.get());
    }

    void exportWritesThePicture()
    {
        QTemporaryDir folder;
        QStringList proposed;
        // The picker stands in for the file dialog: it gets the proposed name and returns the
        // chosen path, or nothing when the user cancels. Recording the names also shows whether it
        // was called at all.
        store->setExportPicker([&](const QString &name) -> std::optional<QString> {
            proposed.append(name);
            return folder.filePath(name);
        });
        store->exportCurrentCode(); // no current code: no dialog
        QVERIFY(proposed.isEmpty());

        // The row has no label, so the proposed file name uses the first eight characters of the
        // token: "abcdefghij" gives "abcdefgh".
        spawn(store->reveal(inviteRow(QStringLiteral("abcdefghij")), false), "test.reveal");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("reveal")) != nullptr; }));
        const QString picture = makeSampleInviteQRCode(QStringLiteral("abcdefghij"));
        // Line breaks inside the text are skipped.
        const QString wrapped = picture.left(10) + QStringLiteral("\n") + picture.mid(10);
        FakeInviteService::answerReveal(service->pending(QStringLiteral("reveal")), {QString(), wrapped, QString()});
        QVERIFY(settle([this] { return !store->revealing(); }));
        store->exportCurrentCode();
        QCOMPARE(proposed, QStringList{QStringLiteral("邀请码-abcdefgh.png")});
        QFile file(folder.filePath(proposed.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file must equal the decoded Base64 text byte for byte. Saving the scaled image on
        // show instead would fail here.
        QCOMPARE(file.readAll(), QByteArray::fromBase64(picture.toLatin1()));
        QCOMPARE(store->notice(), std::optional<QString>(QStringLiteral("二维码已导出到 邀请码-abcdefgh.png")));
    }

    void exportOutcomes()
    {
        QTemporaryDir folder;
        // Captured by reference, so one picker serves both cases: empty it means a cancelled
        // dialog, and later it holds a path.
        std::optional<QString> answer;
        store->setExportPicker([&](const QString &) { return answer; });
        spawn(store->reveal(inviteRow(QStringLiteral("tok"), 1, QStringLiteral("A")), false), "test.reveal");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("reveal")) != nullptr; }));
        // Base64 decoding skips characters outside its alphabet, so this text yields no bytes and
        // there is nothing to write.
        FakeInviteService::answerReveal(service->pending(QStringLiteral("reveal")), {QString(), QStringLiteral("***"), QString()});
        QVERIFY(settle([this] { return !store->revealing(); }));
        const std::optional<QString> before = store->notice();

        // Cancelled: nothing changes.
        store->exportCurrentCode();
        QCOMPARE(store->notice(), before);
        // Nothing decodable.
        answer = folder.filePath(QStringLiteral("x.png"));
        store->exportCurrentCode();
        QCOMPARE(store->notice(), std::optional<QString>(QStringLiteral("导出失败,换个位置再试")));
        // The path itself is writable, so the failure comes from the missing picture, and no empty
        // file may be left behind.
        QVERIFY(!QFile::exists(*answer));
    }

    void exportWriteFailure()
    {
        // The parent folder does not exist, so the file cannot be opened. The notice is the
        // general one, without the mention of disk space used for a full disk.
        store->setExportPicker([](const QString &) { return std::optional<QString>(QStringLiteral("/nonexistent-folder/x.png")); });
        spawn(store->reveal(inviteRow(QStringLiteral("tok")), false), "test.reveal");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("reveal")) != nullptr; }));
        FakeInviteService::answerReveal(service->pending(QStringLiteral("reveal")),
                                        {QString(), makeSampleInviteQRCode(QStringLiteral("tok")), QString()});
        QVERIFY(settle([this] { return !store->revealing(); }));
        store->exportCurrentCode();
        QCOMPARE(store->notice(), std::optional<QString>(QStringLiteral("导出失败,换个位置再试")));
    }

    // A disk that refuses part of the picture (a small file Qt's buffer
    // would take whole, or nothing at all): the file keeps what it held,
    // nothing is left beside it, and the notice names the full disk.
    void exportOnAFullDiskKeepsTheOldFile_data()
    {
        // The limit is in bytes: with 100 a write gets part of the way, with 0 it fails at the
        // first byte.
        QTest::addColumn<int>("limit");
        QTest::newRow("part of the picture fits") << 100;
        QTest::newRow("nothing fits") << 0;
    }

    void exportOnAFullDiskKeepsTheOldFile()
    {
        QFETCH(int, limit);
        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("code.png"));
        const QByteArray old("an earlier picture");
        // The earlier file is written before the limit applies, so that there is something to lose
        // if the export went straight into the target.
        QVERIFY(FullDiskFiles::put(target, old));
        store->setExportPicker([target](const QString &) { return std::optional<QString>(target); });
        spawn(store->reveal(inviteRow(QStringLiteral("tok")), false), "test.reveal");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("reveal")) != nullptr; }));
        const QString picture = makeSampleInviteQRCode(QStringLiteral("tok"));
        FakeInviteService::answerReveal(service->pending(QStringLiteral("reveal")), {QString(), picture, QString()});
        QVERIFY(settle([this] { return !store->revealing(); }));
        // Guards the test itself: a sample no larger than the limit would be written whole and the
        // failure would never happen.
        QVERIFY(QByteArray::fromBase64(picture.toLatin1()).size() > limit);
        {
            // The limit is scoped to the export alone, so the checks that follow run without it.
            const FileSizeLimit fsize{rlim_t(limit)};
            store->exportCurrentCode();
        }
        QCOMPARE(store->notice(), std::optional<QString>(QStringLiteral("导出失败,磁盘空间不足,换个位置再试")));
        QCOMPARE(FullDiskFiles::contentOf(target), old);
        // Only the target is left in the folder, so a partial file written next to it has to be
        // removed on failure.
        QCOMPARE(FullDiskFiles::namesIn(folder.path()), QStringList{QStringLiteral("code.png")});
    }

    void storeGoneDuringTheDialog()
    {
        spawn(store->reveal(inviteRow(QStringLiteral("tok")), false), "test.reveal");
        QVERIFY(settle([this] { return service->pending(QStringLiteral("reveal")) != nullptr; }));
        FakeInviteService::answerReveal(service->pending(QStringLiteral("reveal")),
                                        {QString(), makeSampleInviteQRCode(QStringLiteral("tok")), QString()});
        QVERIFY(settle([this] { return !store->revealing(); }));
        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("gone.png"));
        // The shared pointer is emptied inside the picker while exportCurrentCode is still
        // running, so the call is made through a raw pointer. It must not be used again after that
        // call.
        InviteStore *raw = store.get();
        // The picker drops the last reference and still returns a valid path. The export has to
        // notice after the dialog that its store has gone, and write nothing.
        store->setExportPicker([this, target](const QString &) -> std::optional<QString> {
            store.reset(); // the grid went while the dialog ran
            return target;
        });
        raw->exportCurrentCode();
        QVERIFY(!store);
        QVERIFY(!QFile::exists(target));
        store = std::make_shared<InviteStore>(service, clock.get());
    }
};

TESSARAN_TEST_MAIN(TestInviteStore)
#include "tst_invitestore.moc"

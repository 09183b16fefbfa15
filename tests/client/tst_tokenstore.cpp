/*
 * Checks a token store against an in-memory backend, then the helpers that read test switches and
 * values from the command line. A store test keeps one shared state object together with the
 * backend it hands to the store, so it can seed the stored item first and inspect the job log and
 * final item afterwards. Saves and clears change the store's token at once, while backend jobs
 * need event-loop turns; tests therefore drain the jobs before looking at the backend. The
 * argument tests pass explicit lists and compare results.
 */
#include "client/CancelToken.h"
#include "client/KeychainTokenStore.h"
#include "client/LaunchArgs.h"
#include "support/TestMain.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// A keychain that answers on a later event-loop turn and logs each job.
class FakeKeychain final : public TokenBackend
{
public:
    // Owned jointly by the test and the backend, because the store takes the backend itself and
    // the test still has to read the results.
    struct Shared
    {
        QStringList log;
        // No value means nothing is stored and reads as NotFound; an empty byte array would still
        // read as Found.
        std::optional<QByteArray> item;
        bool failWrites = false;
        int running = 0;
        // High-water mark of jobs in flight. It stays at 1 as long as each job starts after the
        // previous one has ended.
        int maxRunning = 0;
    };
    explicit FakeKeychain(std::shared_ptr<Shared> shared)
        : s(std::move(shared))
    {
    }

    QCoro::Task<ReadResult> read() override
    {
        // The local copy lives in the coroutine frame, so the state survives the suspensions below
        // without going through the object again.
        auto st = s;
        enter(st);
        co_await yieldToEventLoop();
        // The second yield makes a read take longer than a write or remove, so a job started
        // alongside it would finish first and show up in the log order.
        co_await yieldToEventLoop();
        st->log << QStringLiteral("read");
        --st->running;
        if (!st->item)
            co_return ReadResult{Outcome::NotFound, {}};
        co_return ReadResult{Outcome::Found, *st->item};
    }

    // Taking the data by value keeps the bytes in the coroutine frame across the yield.
    QCoro::Task<bool> write(QByteArray data) override
    {
        auto st = s;
        enter(st);
        co_await yieldToEventLoop();
        // Logged before the failure check, so a failing write still leaves an entry while the item
        // stays untouched.
        st->log << QStringLiteral("write:") + QString::fromUtf8(data);
        --st->running;
        if (st->failWrites)
            co_return false;
        st->item = data;
        co_return true;
    }

    QCoro::Task<bool> remove() override
    {
        auto st = s;
        enter(st);
        co_await yieldToEventLoop();
        st->log << QStringLiteral("remove");
        --st->running;
        st->item.reset();
        co_return true;
    }

private:
    // Runs before a job's first yield, so two overlapping jobs are both counted and push the
    // maximum to 2.
    static void enter(const std::shared_ptr<Shared> &st)
    {
        ++st->running;
        st->maxRunning = std::max(st->maxRunning, st->running);
    }
    std::shared_ptr<Shared> s;
};

} // namespace

// Slots ending in _data supply the rows for the slot of the same name. Tests build their own
// store, except for the part of memoryMode that uses the process-wide one.
class TestTokenStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void memoryMode()
    {
        KeychainTokenStore store(nullptr);
        QSignalSpy loaded(&store, &KeychainTokenStore::loaded);
        store.startLoading();
        // With no backend, loading completes inside startLoading, and the signal has already fired
        // without an event loop.
        QVERIFY(store.isLoaded());
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(store.token(), std::nullopt);
        store.saveToken(QStringLiteral("abc"));
        QCOMPARE(store.token(), std::optional<QString>(QStringLiteral("abc")));
        store.clearToken();
        QCOMPARE(store.token(), std::nullopt);

        // The process-wide store of a test run keeps the token in memory.
        QVERIFY(isUITestRun());
        QVERIFY(KeychainTokenStore::instance().isMemoryOnly());
        // An empty token is still a token: load must return a value here, and std::nullopt after
        // clear.
        KeychainTokenStore::save(QString());
        QCOMPARE(KeychainTokenStore::load(), std::optional<QString>(QString()));
        KeychainTokenStore::clear();
        QCOMPARE(KeychainTokenStore::load(), std::nullopt);
    }

    void decodesStoredBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("tok-123") << true << "tok-123";
        QTest::newRow("utf8") << QByteArray("令牌") << true << QStringLiteral("令牌");
        QTest::newRow("zero bytes") << QByteArray("") << true << "";
        // The literal is split because a hex escape takes every hex digit that follows, and "a" is
        // one.
        QTest::newRow("invalid utf8") << QByteArray("\xff\xfe" "a") << false << "";
        // The first two bytes of a three-byte character, with the last one missing.
        QTest::newRow("truncated sequence") << QByteArray("\xe4\xbb") << false << "";
    }

    void decodesStoredBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QFETCH(QString, text);
        const auto token = KeychainTokenStore::decodeToken(bytes);
        QCOMPARE(token.has_value(), valid);
        if (valid) {
            // QCOMPARE treats null and empty strings as equal, so the zero-bytes row needs this
            // separate check.
            QVERIFY(!token->isNull());
            QCOMPARE(*token, text);
        }
    }

    void loadsOnceAndWritesThroughInOrder()
    {
        auto shared = std::make_shared<FakeKeychain::Shared>();
        shared->item = QByteArray("stored");
        KeychainTokenStore store(std::make_unique<FakeKeychain>(shared));
        QSignalSpy loaded(&store, &KeychainTokenStore::loaded);
        store.startLoading();
        // Loading must still be open here, since wait() succeeds on a signal that arrives during
        // the wait.
        QVERIFY(!store.isLoaded());
        QVERIFY(loaded.wait(60000));
        QCOMPARE(store.token(), std::optional<QString>(QStringLiteral("stored")));

        store.saveToken(QStringLiteral("a"));
        store.clearToken();
        store.saveToken(QStringLiteral("b"));
        QCOMPARE(store.token(), std::optional<QString>(QStringLiteral("b")));
        QVERIFY(store.hasPendingJobs());
        store.finishPendingJobs(2000);
        QVERIFY(!store.hasPendingJobs());
        // Each save is a remove followed by a write, and a clear is a single remove: "a" gives
        // remove, write:a; the clear gives remove; "b" gives remove, write:b. Superseded jobs
        // still run.
        QCOMPARE(shared->log, (QStringList{"read", "remove", "write:a", "remove", "remove", "write:b"}));
        QCOMPARE(shared->maxRunning, 1);
        QCOMPARE(shared->item, std::optional<QByteArray>("b"));
    }

    void saveDuringTheFirstReadWins()
    {
        auto shared = std::make_shared<FakeKeychain::Shared>();
        shared->item = QByteArray("old-user");
        KeychainTokenStore store(std::make_unique<FakeKeychain>(shared));
        store.startLoading();
        // Saved while the read is in flight. The late "old-user" result must not replace the newer
        // token.
        store.saveToken(QStringLiteral("new-user"));
        store.finishPendingJobs(2000);
        QVERIFY(store.isLoaded());
        QCOMPARE(store.token(), std::optional<QString>(QStringLiteral("new-user")));
    }

    void failedSaveKeepsTheTokenInMemory()
    {
        auto shared = std::make_shared<FakeKeychain::Shared>();
        shared->failWrites = true;
        KeychainTokenStore store(std::make_unique<FakeKeychain>(shared));
        store.startLoading();
        store.saveToken(QStringLiteral("fresh"));
        // Must be registered before the jobs run, because the warning comes from the failed write;
        // the test also fails if no such message appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be saved")));
        store.finishPendingJobs(2000);
        QCOMPARE(store.token(), std::optional<QString>(QStringLiteral("fresh")));
        QVERIFY(!shared->item);
    }

    void invalidStoredBytesLoadAsNone()
    {
        auto shared = std::make_shared<FakeKeychain::Shared>();
        // The byte 0xff never occurs in UTF-8, so the read finds an item that cannot be decoded.
        // The store still counts as loaded, with no token.
        shared->item = QByteArray("\xff");
        KeychainTokenStore store(std::make_unique<FakeKeychain>(shared));
        store.startLoading();
        store.finishPendingJobs(2000);
        QVERIFY(store.isLoaded());
        QCOMPARE(store.token(), std::nullopt);
    }

    void launchArgumentValue_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("value");
        const QString flag = QStringLiteral("-uiTestAccountsKeyword");
        QTest::newRow("value") << QStringList{"app", flag, "abc"} << true << "abc";
        QTest::newRow("spaces kept") << QStringList{"app", flag, "a b c"} << true << "a b c";
        QTest::newRow("absent") << QStringList{"app"} << false << "";
        QTest::newRow("last") << QStringList{"app", flag} << false << "";
        QTest::newRow("empty") << QStringList{"app", flag, ""} << false << "";
        // A following argument that starts with a dash is not accepted as a value, even when it is
        // a number.
        QTest::newRow("negative number") << QStringList{"app", flag, "-5"} << false << "";
        // The search stops at the first flag: "-x" is rejected and "later" is not tried.
        QTest::newRow("first occurrence decides") << QStringList{"app", flag, "-x", flag, "later"} << false << "";
        QTest::newRow("case-sensitive") << QStringList{"app", "-uitestaccountskeyword", "abc"} << false << "";
    }

    void launchArgumentValue()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, present);
        QFETCH(QString, value);
        // The leading :: is needed because this slot has the same name and would hide the free
        // function.
        const auto got = ::launchArgumentValue(QStringLiteral("-uiTestAccountsKeyword"), args);
        QCOMPARE(got.has_value(), present);
        if (present)
            QCOMPARE(*got, value);
    }

    void mockDelay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<qint64>("ms");
        const QString flag = QStringLiteral("-uiTestMockDelayMs");
        QTest::newRow("positive") << QStringList{"app", flag, "250"} << qint64(250);
        QTest::newRow("plus sign") << QStringList{"app", flag, "+250"} << qint64(250);
        QTest::newRow("negative") << QStringList{"app", flag, "-250"} << qint64(0);
        QTest::newRow("zero") << QStringList{"app", flag, "0"} << qint64(0);
        // The whole argument must be a number; a valid prefix such as 250 is not enough. Unusable
        // input gives 0, the same as an absent flag.
        QTest::newRow("unit suffix") << QStringList{"app", flag, "250ms"} << qint64(0);
        QTest::newRow("leading space") << QStringList{"app", flag, " 250"} << qint64(0);
        QTest::newRow("nothing after") << QStringList{"app", flag} << qint64(0);
        // This is 2^63, one more than a qint64 can hold.
        QTest::newRow("overflow") << QStringList{"app", flag, "9223372036854775808"} << qint64(0);
        QTest::newRow("twice") << QStringList{"app", flag, "x", flag, "30"} << qint64(0);
        QTest::newRow("absent") << QStringList{"app"} << qint64(0);
    }

    void mockDelay()
    {
        QFETCH(QStringList, args);
        QFETCH(qint64, ms);
        QCOMPARE(mockDelayMsFor(args), ms);
    }

    void testRunSwitch()
    {
        QVERIFY(isUITestRunFor({"app"}, true));
        // An unknown name with the right prefix is enough, even as the first argument. The prefix
        // is case-sensitive, as the last check shows.
        QVERIFY(isUITestRunFor({"-uiTestWhatever"}, false));
        QVERIFY(isUITestRunFor({"app", "-uiTestMockLogin"}, false));
        QVERIFY(!isUITestRunFor({"app", "-uitest"}, false));
    }

    void pickerHooks()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto touch = [&](const QString &name) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        };
        touch(QStringLiteral("front.jpg"));
        touch(QStringLiteral("left.jpg"));
        const QString file = dir.filePath(QStringLiteral("front.jpg"));

        QCOMPARE(uiTestTriviewDirectory({"app", "-uiTestTriviewDir", file}), std::nullopt);
        QVERIFY(uiTestTriviewDirectory({"app", "-uiTestTriviewDir", dir.path()}));
        // Two of the three images exist so far, and an incomplete set picks nothing.
        QCOMPARE(uiTestTriviewAutoPick({"app", "-uiTestTriviewAutoPick", "-uiTestTriviewDir", dir.path()}), std::nullopt);
        touch(QStringLiteral("right.jpg"));
        const auto picked = uiTestTriviewAutoPick({"app", "-uiTestTriviewAutoPick", "-uiTestTriviewDir", dir.path()});
        QVERIFY(picked);
        QCOMPARE(picked->size(), 3);
        // The order of the result matters: right.jpg comes last, at index 2.
        QCOMPARE(picked->at(2).fileName(), QStringLiteral("right.jpg"));
        QCOMPARE(uiTestTriviewAutoPick({"app", "-uiTestTriviewDir", dir.path()}), std::nullopt);
        // The scene hook wants a file and refuses a directory, the reverse of the directory hook
        // above.
        QCOMPARE(uiTestScenePick({"app", "-uiTestScenePick", dir.path()}), std::nullopt);
        QCOMPARE(uiTestScenePick({"app", "-uiTestScenePick", file}), std::optional<QUrl>(QUrl::fromLocalFile(file)));
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a source file instead
// of a header.
TESSARAN_TEST_MAIN(TestTokenStore)
#include "tst_tokenstore.moc"

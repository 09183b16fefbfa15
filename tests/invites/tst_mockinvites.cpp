/*
 * Exercises the mock invite service through its public calls: listing, creating, revoking and
 * revealing codes. Each test gets a fresh service holding three sample rows, so expected counts
 * are three plus whatever the test creates. Results come back through await(), refusals through
 * expectThrowsAPIError(), and seq() and rows() then show what the call left behind. The last tests
 * cover cancelled tokens, overlapping calls and a service released in mid-call.
 */
#include "client/APIError.h"
#include "scripted/MockInviteService.h"
#include "support/TestMain.h"
#include "support/TestUtils.h"

#include <QtTest>

namespace {

// Reduces rows to their tokens in list order, so a comparison checks order as well as membership.
QStringList tokensOf(const QList<InviteItem> &rows)
{
    QStringList tokens;
    for (const InviteItem &row : rows)
        tokens.append(row.token);
    return tokens;
}

} // namespace

// The scripted invite back-end.
class TestMockInvites : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<MockInviteService> service;

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so seq() starts at 0 every
    // time.
    void init() { service = std::make_shared<MockInviteService>(); }
    void cleanup() { service.reset(); }

    void freshServiceListsTheSamples()
    {
        const QList<InviteItem> samples = makeSampleInviteRows();
        // Both filters give the same three rows, since status 2 and status 1 both count as active;
        // only a revoked code (status 4) drops out, see revokeExpires().
        for (const bool onlyActive : {false, true}) {
            const InviteListPayload payload = await(service->list(onlyActive));
            QCOMPARE(payload.count, qint64(3));
            QCOMPARE(tokensOf(payload.list), tokensOf(samples));
            QCOMPARE(payload.list.at(0).status, qint64(2));
            QCOMPARE(payload.list.at(1).status, qint64(1));
            QCOMPARE(payload.list.at(2).status, qint64(1));
            // Listed rows carry no QR code or URL; create() and reveal() supply them.
            for (const InviteItem &row : payload.list)
                QVERIFY(row.qrcode.isEmpty() && row.inviteUrl.isEmpty());
        }
        // Listing must not advance the counter that numbers new codes.
        QCOMPARE(service->seq(), qint64(0));
    }

    void createLimits_data()
    {
        QTest::addColumn<qint64>("count");
        // The number of codes expected, or -1 where the call must be refused.
        QTest::addColumn<int>("made");
        QTest::newRow("21") << qint64(21) << -1;
        QTest::newRow("20") << qint64(20) << 20;
        // Zero and negative counts are raised to one code instead of being refused.
        QTest::newRow("0") << qint64(0) << 1;
        QTest::newRow("-5") << qint64(-5) << 1;
    }

    void createLimits()
    {
        QFETCH(qint64, count);
        QFETCH(int, made);
        if (made < 0) {
            const auto error = expectThrowsAPIError(service->create(count, 0, {}));
            QCOMPARE(error, std::optional<APIError>(APIError::business(400, QStringLiteral("一次最多发 20 张邀请码"))));
            // A refused create leaves no trace: no number used up and only the three samples
            // stored.
            QCOMPARE(service->seq(), qint64(0));
            QCOMPARE(service->rows().size(), 3);
            return;
        }
        QCOMPARE(await(service->create(count, 0, {})).size(), made);
        QCOMPARE(service->seq(), qint64(made));
    }

    void createdCodesGoInFront()
    {
        // One label for three codes: labels are matched by position and the codes left over get an
        // empty one.
        const QList<InviteItem> created = await(service->create(3, 7, {QStringLiteral("A")}));
        QCOMPARE(created.size(), 3);
        QCOMPARE(created.at(0).label, QStringLiteral("A"));
        QVERIFY(created.at(1).label.isEmpty() && created.at(2).label.isEmpty());
        // The token is padded to 32 characters: 7 for the prefix, 24 zeros and the final digit.
        QCOMPARE(created.at(0).token, QStringLiteral("mockinv") + QStringLiteral("0").repeated(24) + QStringLiteral("1"));
        QCOMPARE(created.at(0).token.size(), 32);
        QCOMPARE(created.at(0).inviteUrl, QStringLiteral("https://invite.example.com/mock1"));
        QCOMPARE(created.at(2).inviteUrl, QStringLiteral("https://invite.example.com/mock3"));
        for (const InviteItem &row : created) {
            QCOMPARE(row.status, qint64(1));
            QCOMPARE(row.statusText, QStringLiteral("待扫码"));
            QCOMPARE(row.tpaId, quint64(7));
            QCOMPARE(row.avatarStatus, qint64(-1));
            QCOMPARE(row.expiresAt, QStringLiteral("2026-07-29 12:00:00"));
            QCOMPARE(row.createdAt, QStringLiteral("2026-07-28 12:00:00"));
            QCOMPARE(row.qrcode, makeSampleInviteQRCode(row.token));
        }
        const InviteListPayload listed = await(service->list(true));
        QCOMPARE(listed.count, qint64(6));
        // create() returns codes in the order made, 1, 2, 3, while the list puts the newest first,
        // 3, 2, 1, ahead of the samples.
        QCOMPARE(tokensOf(listed.list).mid(0, 3), (QStringList{created.at(2).token, created.at(1).token, created.at(0).token}));
        for (const InviteItem &row : listed.list)
            QVERIFY(row.qrcode.isEmpty() && row.inviteUrl.isEmpty());
        // Created tokens never meet the samples'.
        for (const InviteItem &sample : makeSampleInviteRows())
            QVERIFY(!tokensOf(created).contains(sample.token));
    }

    void revokeExpires()
    {
        // The second sample has status 1, so it is still usable before the revoke.
        const QString sample = makeSampleInviteRows().at(1).token;
        const auto unknown = expectThrowsAPIError(service->revoke(QStringLiteral("nope")));
        QCOMPARE(unknown, std::optional<APIError>(APIError::business(400, QStringLiteral("邀请码不存在或不属于你"))));
        await(service->revoke(sample));
        await(service->revoke(sample)); // again without complaint
        // The row keeps its place and label; only its status and status text change.
        QCOMPARE(service->rows().at(1).status, qint64(4));
        QCOMPARE(service->rows().at(1).statusText, QStringLiteral("已失效"));
        QCOMPARE(service->rows().at(1).label, makeSampleInviteRows().at(1).label);
        const InviteListPayload active = await(service->list(true));
        // Three samples less the revoked one; the unfiltered list below still has all three.
        QCOMPARE(active.count, qint64(2));
        QVERIFY(!tokensOf(active.list).contains(sample));
        QCOMPARE(await(service->list(false)).count, qint64(3));
        const auto revealed = expectThrowsAPIError(service->reveal(sample));
        QCOMPARE(revealed, std::optional<APIError>(APIError::business(400, QStringLiteral("这张码已失效,点「重发」换一张新码"))));
    }

    void revealUsableCodes()
    {
        // Taken before the reveals and compared afterwards, to show that revealing alters no
        // listed row. The first sample, with status 2, can be revealed too.
        const QList<InviteItem> before = await(service->list(false)).list;
        for (const InviteItem &row : before) {
            const InviteCodePayload code = await(service->reveal(row.token));
            QCOMPARE(code.token, row.token);
            QCOMPARE(code.qrcode, makeSampleInviteQRCode(row.token));
            QVERIFY(!code.qrcode.isEmpty());
            // For a sample the URL ends in the first eight characters of its token, not in a
            // sequence number as for created codes.
            QCOMPARE(code.inviteUrl, QStringLiteral("https://invite.example.com/mock") + row.token.left(8));
        }
        QCOMPARE(await(service->list(false)).list, before);
        const auto unknown = expectThrowsAPIError(service->reveal(QStringLiteral("nope")));
        QCOMPARE(unknown, std::optional<APIError>(APIError::business(400, QStringLiteral("邀请码不存在或不属于你"))));
    }

    void callsIgnoreTheirTokens()
    {
        CancelToken cancelled;
        // Cancelled before either call starts, yet both must still deliver their normal results.
        cancelled.cancel();
        QCOMPARE(await(service->list(true, cancelled)).count, qint64(3));
        QCOMPARE(await(service->create(1, 0, {}, cancelled)).size(), 1);
    }

    void callsRunOneAtATime()
    {
        // A list started while a create waits for its turn sees it whole.
        auto create = service->create(2, 0, {});
        auto list = service->list(true);
        // Both calls were started before either is awaited. The list counts 3 samples + 2 new
        // codes = 5; a list that overtook the create would give 3.
        QCOMPARE(await(std::move(create)).size(), 2);
        QCOMPARE(await(std::move(list)).count, qint64(5));
    }

    void releasedWhileACallWaits()
    {
        auto list = service->list(true);
        // Drops the test's own reference while the list is pending, so the call must hold one
        // itself to finish.
        service.reset(); // the call keeps it
        QCOMPARE(await(std::move(list)).count, qint64(3));
    }
};

TESSARAN_TEST_MAIN(TestMockInvites)
#include "tst_mockinvites.moc"

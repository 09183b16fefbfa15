/*
 * Checks the texts, counts and decisions behind a renewal: the confirmation shown before it, the
 * run while it proceeds and after it ends, and the rules for unknown results and expiry dates.
 * Small builders turn compact descriptions into confirmations and runs, so a table row holds only
 * the input that matters and the expected output. Qt Test calls each data function first and then
 * runs the matching slot once per row. The slots share no state; each builds its own values.
 * Expected amounts rest on a price of 580 per number.
 */
#include "accounts/RenewalEngine.h"
#include "accounts/RenewalModel.h"
#include "support/TestMain.h"

#include <QTest>

#include <stdexcept>

// Lets optionals travel through the test tables as column values. The macro has to stand at global
// scope, outside the anonymous namespace, and before the first use of the type as a column.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

using Phase = LiveBalanceProbe::Phase;

// Ids and names run from 1 to count, so the expected captions can be written by hand; a count of 0
// gives empty lists. Leaving out live means no live balance phase at all, which is a different
// case from a phase that is still checking.
RenewConfirm confirmOf(int count, std::optional<qint64> balance = std::nullopt,
                       std::optional<Phase> live = std::nullopt)
{
    RenewConfirm c;
    c.scope = RenewConfirm::Scope::batch;
    for (int i = 1; i <= count; ++i) {
        c.ids.append(quint64(i));
        c.names.append(QStringLiteral("号%1").arg(i));
    }
    c.balance = balance;
    c.live = live;
    return c;
}

// The name is derived from the id, which lets the caption tests tell from the text which item was
// picked. A cause is only passed for items in the unknown state.
RenewRunItem itemOf(quint64 id, RenewItemState state, std::optional<RenewUnknownCause> cause = std::nullopt)
{
    RenewRunItem item;
    item.id = id;
    item.name = QStringLiteral("号%1").arg(id);
    item.state = state;
    item.unknownCause = cause;
    return item;
}

// "ok,failed,unknown:u,notSent,queued,running,insufficient" -> items 1..n.
RenewRun runOf(const QString &states)
{
    RenewRun run;
    quint64 id = 0;
    // Skipping empty parts makes an empty description an empty run. Parts are not trimmed, so a
    // space after a comma ends in qFatal, as does a misspelt state; a typing error in a row
    // therefore cannot pass as a different run.
    for (const QString &part : states.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        ++id;
        if (part == QLatin1String("ok"))
            run.items.append(itemOf(id, RenewItemState::ok));
        else if (part == QLatin1String("failed"))
            run.items.append(itemOf(id, RenewItemState::failed));
        else if (part == QLatin1String("insufficient")) {
            // A refusal for lack of balance is an ordinary failed item with an extra flag, so it
            // counts wherever failed items count and is told apart only by that flag.
            RenewRunItem item = itemOf(id, RenewItemState::failed);
            item.insufficient = true;
            run.items.append(item);
        } else if (part == QLatin1String("unknown:u"))
            run.items.append(itemOf(id, RenewItemState::unknown, RenewUnknownCause::unreachable));
        else if (part == QLatin1String("unknown:t"))
            run.items.append(itemOf(id, RenewItemState::unknown, RenewUnknownCause::timeout));
        else if (part == QLatin1String("notSent"))
            run.items.append(itemOf(id, RenewItemState::notSent));
        else if (part == QLatin1String("queued"))
            run.items.append(itemOf(id, RenewItemState::queued));
        else if (part == QLatin1String("running"))
            run.items.append(itemOf(id, RenewItemState::running));
        else
            qFatal("unknown item description");
    }
    return run;
}

// Wraps the error the way renewUnknownCause receives it, as an exception pointer. The stored
// exception has the static type of the parameter, APIError.
std::exception_ptr errorOf(const APIError &e)
{
    return std::make_exception_ptr(e);
}

} // namespace

// Qt Test finds the private slots by name through the meta-object. A slot and its table are paired
// only by the _data suffix, so both must be renamed together.
class TestRenewalModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void confirmTexts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("cost");
        // A single number is named in the title and gets the short cost line without a
        // multiplication.
        QTest::newRow("one") << 1 << "确认给「号1」续费？"
                             << "号1"
                             << "续 1 个月，扣 580 词元";
        QTest::newRow("two") << 2 << "确认给 2 个号续费？"
                             << "号1、号2"
                             << "每个号 580 词元 × 2 个 = 一共扣 1,160 词元(各续 1 个月)";
        // At most two names are listed; the number after them is the whole count, including those
        // two. The cost is 3 × 580 = 1,740, with a thousands separator.
        QTest::newRow("three") << 3 << "确认给 3 个号续费？"
                               << "号1、号2 等 3 个号"
                               << "每个号 580 词元 × 3 个 = 一共扣 1,740 词元(各续 1 个月)";
        // An empty selection takes the plural title but the single-number cost line, so the cost
        // still reads 580.
        QTest::newRow("none") << 0 << "确认给 0 个号续费？"
                              << ""
                              << "续 1 个月，扣 580 词元";
    }

    void confirmTexts()
    {
        QFETCH(int, count);
        QFETCH(QString, title);
        QFETCH(QString, names);
        QFETCH(QString, cost);
        const RenewConfirm c = confirmOf(count);
        QCOMPARE(c.title(), title);
        QCOMPARE(c.namesCaption(), names);
        QCOMPARE(c.costText(), cost);
    }

    void balanceText_data()
    {
        QTest::addColumn<int>("count");
        // Cells must have exactly the declared column type, which is why the rows pass a typed
        // empty optional and not std::nullopt.
        QTest::addColumn<std::optional<qint64>>("balance");
        QTest::addColumn<int>("liveKind"); // -1 absent, 0 fresh, 1 stale, 2 checking
        QTest::addColumn<std::optional<qint64>>("liveAmount");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isShort");

        const std::optional<qint64> none;
        QTest::newRow("fresh enough") << 2 << none << 0 << std::optional<qint64>(5000)
                                      << "当前余额 5,000 词元，扣完还剩 3,840" << false;
        // The boundary case: 2 × 580 = 1,160 leaves exactly 0 and does not count as short. One
        // unit less, in the next row, does.
        QTest::newRow("fresh exactly the cost") << 2 << none << 0 << std::optional<qint64>(1160)
                                                << "当前余额 1,160 词元，扣完还剩 0" << false;
        // A fresh live amount wins over the earlier known balance: 99,999 would be plenty, yet
        // 1,159 against 1,160 is reported as 1 short.
        QTest::newRow("fresh one short") << 2 << std::optional<qint64>(99999) << 0 << std::optional<qint64>(1159)
                                         << "当前余额 1,159 词元，还差 1" << true;
        // A stale amount still shows the gap, 580 - 100 = 480, but isShort stays false, because a
        // figure that may be out of date does not decide.
        QTest::newRow("stale with amount") << 1 << none << 1 << std::optional<qint64>(100)
                                           << "当前余额 100 词元，还差 480 · 余额可能不是最新 · 点击重查" << false;
        // Without an amount the stale phase does not fall back to the known balance of 10; the
        // text says that the balance has not been read.
        QTest::newRow("stale without amount") << 1 << std::optional<qint64>(10) << 1 << none
                                              << "余额还没读到 · 余额可能不是最新 · 点击重查" << false;
        QTest::newRow("checking") << 1 << std::optional<qint64>(10) << 2 << none << "正在核对实时余额…" << false;
        QTest::newRow("nothing known") << 1 << none << -1 << none << "当前余额还没读到，扣款结果以后端为准" << false;
        // With no live phase the known balance does decide: 3 × 580 - 1,000 = 740 short. This
        // wording carries the unit after the gap, unlike the live one.
        QTest::newRow("known below cost") << 3 << std::optional<qint64>(1000) << -1 << none
                                          << "当前余额 1,000 词元，还差 740 词元" << true;
        QTest::newRow("known enough") << 3 << std::optional<qint64>(1234567) << -1 << none
                                      << "当前余额 1,234,567 词元，扣完还剩 1,232,827" << false;
    }

    void balanceText()
    {
        QFETCH(int, count);
        QFETCH(std::optional<qint64>, balance);
        QFETCH(int, liveKind);
        QFETCH(std::optional<qint64>, liveAmount);
        QFETCH(QString, text);
        QFETCH(bool, isShort);
        std::optional<Phase> live;
        // A row of kind 0 must supply an amount, since it is dereferenced here. Stale takes the
        // optional as it is, and kind -1 leaves live empty.
        if (liveKind == 0)
            live = Phase::fresh(*liveAmount);
        else if (liveKind == 1)
            live = Phase::stale(liveAmount);
        else if (liveKind == 2)
            live = Phase::checking();
        const RenewConfirm c = confirmOf(count, balance, live);
        QCOMPARE(c.balanceText(), text);
        QCOMPARE(c.isShort(), isShort);
    }

    void ending_data()
    {
        QTest::addColumn<QString>("items");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<int>("ending");
        QTest::newRow("empty") << "" << false << int(RenewRunEnding::normal);
        QTest::newRow("one unreachable") << "unknown:u" << false << int(RenewRunEnding::allUnreachable);
        QTest::newRow("unreachable and ok") << "unknown:u,ok" << false << int(RenewRunEnding::normal);
        // The unreachable ending needs every item to be unknown for that very cause; one timeout
        // among them makes the ending normal.
        QTest::newRow("timeouts are not unreachable") << "unknown:t,unknown:u" << false << int(RenewRunEnding::normal);
        // Two unreachable items, an unsent one and a stop request are all present, yet the refusal
        // for lack of balance decides the ending.
        QTest::newRow("insufficient beats all") << "unknown:u,insufficient,unknown:u,notSent" << true
                                                << int(RenewRunEnding::insufficient);
        QTest::newRow("stopped with unsent") << "ok,ok,notSent" << true << int(RenewRunEnding::stopped);
        // A stop request alone is not enough for the stopped ending: with nothing left unsent the
        // run counts as normal. The next row shows the reverse, where unsent items without a
        // request are also normal.
        QTest::newRow("stopped after the last") << "ok,ok,ok" << true << int(RenewRunEnding::normal);
        QTest::newRow("unsent without stop") << "ok,notSent" << false << int(RenewRunEnding::normal);
        QTest::newRow("stopped, all unreachable") << "unknown:u,unknown:u" << true << int(RenewRunEnding::allUnreachable);
    }

    void ending()
    {
        QFETCH(QString, items);
        QFETCH(bool, stop);
        QFETCH(int, ending);
        RenewRun run = runOf(items);
        run.stopRequested = stop;
        QCOMPARE(int(run.ending()), ending);
    }

    void amountCaption_data()
    {
        QTest::addColumn<QString>("items");
        QTest::addColumn<std::optional<qint64>>("startBalance");
        QTest::addColumn<int>("snapshot");
        QTest::addColumn<QString>("caption");
        const QString tail = QStringLiteral("（以服务端为准，查单落定后此行自动更新）");
        // The tail is joined to the text before streaming, because + binds tighter than <<.
        // Without a starting balance the balance part is left out of the caption.
        QTest::newRow("nothing") << "notSent" << std::optional<qint64>() << 0 << "已确认扣 0 笔 = 0 词元" + tail;
        // Only successes after the snapshot are subtracted from the balance: 3 - 2 = 1, so 1,000 -
        // 580 = 420. The confirmed total still covers all three, 1,740.
        QTest::newRow("one since snapshot") << "ok,ok,ok" << std::optional<qint64>(1000) << 2
                                            << "已确认扣 3 笔 = 1,740 词元 · 余额 420" + tail;
        // A snapshot count above the number of successes subtracts nothing; the difference of -2
        // must not raise the balance.
        QTest::newRow("snapshot above count") << "ok,ok,ok" << std::optional<qint64>(1000) << 5
                                              << "已确认扣 3 笔 = 1,740 词元 · 余额 1,000" + tail;
        // Both unknown causes are counted together as 2 pending, and only the confirmed item
        // lowers the balance: 10,000 - 580 = 9,420.
        QTest::newRow("failed and unknown") << "ok,failed,unknown:t,unknown:u" << std::optional<qint64>(10000) << 0
                                            << "已确认扣 1 笔 = 580 词元 · 失败 1 笔没扣 · 2 笔待查单 · 余额 9,420" + tail;
        // The estimate is not clamped at zero: 100 - 1,160 gives -1,060.
        QTest::newRow("estimate below zero") << "ok,ok" << std::optional<qint64>(100) << 0
                                             << "已确认扣 2 笔 = 1,160 词元 · 余额 -1,060" + tail;
    }

    void amountCaption()
    {
        QFETCH(QString, items);
        QFETCH(std::optional<qint64>, startBalance);
        QFETCH(int, snapshot);
        QFETCH(QString, caption);
        RenewRun run = runOf(items);
        run.startBalance = startBalance;
        run.okCountAtBalanceSnapshot = snapshot;
        QCOMPARE(run.amountCaption(), caption);
    }

    void countsListsAndCaptions()
    {
        // Ids equal positions here: 1 succeeded, 2 is running, 3 and 4 are queued, 5 and 7 were
        // not sent, and 6 was refused. Each expected value below can be read off this order.
        RenewRun run = runOf(QStringLiteral("ok,running,queued,queued,notSent,insufficient,notSent"));
        QCOMPARE(run.doneCount(), 2); // ok and the refused one; running does not count
        QCOMPARE(run.progressTitle(), QStringLiteral("正在续费 · 2/7"));
        QCOMPARE(run.bannerTitle(), QStringLiteral("续费进行中 2/7"));
        QCOMPARE(run.queuedCaption(), QStringLiteral("号3 等 2 个号"));
        // The refused item belongs to the remaining ids along with the unsent ones, while queued
        // and running items do not. The detail text further down counts only the 2 unsent. The
        // outer parentheses keep the commas from splitting the macro arguments.
        QCOMPARE(run.remainingIds(), (QList<quint64>{5, 6, 7}));
        // Positions count from 1, and the expected value is wrapped because QCOMPARE wants the
        // same type on both sides.
        QCOMPARE(run.insufficientPosition(), std::optional<int>(6));
        QCOMPARE(run.insufficientTitle(), QStringLiteral("续到第 6 个号时词元不足，先停在这里"));
        QCOMPARE(run.insufficientDetail(),
                 QStringLiteral("成功 1 个已续上（保留展示）· 第 6 个发起被拒（词元不足，没扣）· 剩下 2 个没发起"));

        RenewRun one = runOf(QStringLiteral("queued"));
        QCOMPARE(one.queuedCaption(), QStringLiteral("号1"));
        QCOMPARE(runOf(QStringLiteral("ok")).queuedCaption(), QString());

        // With no refused item the insufficient title falls back to position 0. The stopped title
        // counts the failed item as done, 2 of 4, whereas the detail speaks only of the 1 that
        // succeeded.
        RenewRun stopped = runOf(QStringLiteral("ok,failed,notSent,notSent"));
        stopped.stopRequested = true;
        QCOMPARE(stopped.insufficientTitle(), QStringLiteral("续到第 0 个号时词元不足，先停在这里"));
        QCOMPARE(stopped.stoppedTitle(), QStringLiteral("停在 2/4 · 成功 1 · 未处理 2"));
        QCOMPARE(stopped.stoppedDetail(), QStringLiteral("点过「停止后续」：已提交的 1 个已续上，剩下 2 个没发起、一分没扣"));

        // A row settled from the panel stays among the attention rows.
        RenewRun settled = runOf(QStringLiteral("ok,unknown:t,failed"));
        // The first item is in the ok state, so this flag is what the test sets to have it listed
        // next to the unknown and failed ones, in run order.
        settled.items[0].resolvedInPanel = true;
        QList<quint64> attention;
        for (const RenewRunItem &item : settled.attentionItems())
            attention.append(item.id);
        QCOMPARE(attention, (QList<quint64>{1, 2, 3}));
    }

    void unknownCauseNote_data()
    {
        QTest::addColumn<int>("cause"); // -1 absent
        QTest::addColumn<QString>("note");
        const QString tail = QStringLiteral(" · 结果未知，可能已扣也可能没扣，以查单为准");
        // A missing cause reads the same as a timeout.
        QTest::newRow("absent") << -1 << "网络超时" + tail;
        QTest::newRow("timeout") << int(RenewUnknownCause::timeout) << "网络超时" + tail;
        QTest::newRow("unreachable") << int(RenewUnknownCause::unreachable) << "服务连不上" + tail;
        QTest::newRow("server") << int(RenewUnknownCause::server) << "服务器出错" + tail;
        QTest::newRow("unclear") << int(RenewUnknownCause::unclear) << "结果没读回来" + tail;
    }

    void unknownCauseNote()
    {
        QFETCH(int, cause);
        QFETCH(QString, note);
        const std::optional<RenewUnknownCause> c =
            cause < 0 ? std::nullopt : std::optional<RenewUnknownCause>(RenewUnknownCause(cause));
        // The leading :: is required: inside the class the plain name finds the test slot, which
        // hides the free function.
        QCOMPARE(::unknownCauseNote(c), note);
    }

    void expiryAdvanced_data()
    {
        QTest::addColumn<std::optional<QString>>("baseline");
        QTest::addColumn<std::optional<QString>>("current");
        QTest::addColumn<bool>("advanced");
        using S = std::optional<QString>;
        QTest::newRow("later") << S("2025-03-01") << S("2025-03-02") << true;
        QTest::newRow("same") << S("2025-03-01") << S("2025-03-01") << false;
        QTest::newRow("earlier") << S("2025-03-01") << S("2025-02-28") << false;
        QTest::newRow("no current") << S("2025-03-01") << S() << false;
        // The baseline is absent on purpose. A missing baseline lets any readable date count as
        // advanced, so only the unreadable current date can make this false.
        QTest::newRow("unreadable current") << S() << S("2025/03/02") << false;
        QTest::newRow("no baseline") << S() << S("2025-03-02") << true;
        QTest::newRow("unreadable baseline") << S("soon") << S("2025-03-02") << true;
        // The whole string has to be a date; a trailing time makes it unreadable, even though the
        // day itself is later.
        QTest::newRow("with a time") << S("2025-03-01") << S("2025-03-02 10:00:00") << false;
    }

    void expiryAdvanced()
    {
        QFETCH(std::optional<QString>, baseline);
        QFETCH(std::optional<QString>, current);
        QFETCH(bool, advanced);
        QCOMPARE(::expiryAdvanced(baseline, current), advanced);
    }

    void unknownCause_data()
    {
        // The rows hold only an index, and the switch in the slot builds the error for it. A new
        // row needs a case with the same number, otherwise the error pointer stays null.
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("cause");
        QTest::newRow("http 500") << 0 << int(RenewUnknownCause::server);
        QTest::newRow("http 503") << 1 << int(RenewUnknownCause::server);
        QTest::newRow("http 302") << 2 << int(RenewUnknownCause::unclear);
        QTest::newRow("business") << 3 << int(RenewUnknownCause::unclear);
        QTest::newRow("decode") << 4 << int(RenewUnknownCause::unclear);
        QTest::newRow("connection refused") << 5 << int(RenewUnknownCause::unreachable);
        QTest::newRow("host not found") << 6 << int(RenewUnknownCause::unreachable);
        // This row and the cancelled one use the same network code, OperationCanceledError; only
        // the last argument, true here and false there, separates a timeout from an unclear
        // result.
        QTest::newRow("transfer timeout") << 7 << int(RenewUnknownCause::timeout);
        QTest::newRow("socket timeout") << 8 << int(RenewUnknownCause::timeout);
        QTest::newRow("cancelled") << 9 << int(RenewUnknownCause::unclear);
        QTest::newRow("connection lost") << 10 << int(RenewUnknownCause::unreachable);
        QTest::newRow("tls failed") << 11 << int(RenewUnknownCause::unreachable);
        QTest::newRow("no address") << 12 << int(RenewUnknownCause::unclear);
        QTest::newRow("not an APIError") << 13 << int(RenewUnknownCause::unclear);
        // The text does not decide: a refused connection described as a time-out.
        QTest::newRow("text ignored") << 14 << int(RenewUnknownCause::unreachable);
    }

    void unknownCause()
    {
        QFETCH(int, which);
        QFETCH(int, cause);
        const QString text = QStringLiteral("some error");
        std::exception_ptr error;
        switch (which) {
        case 0: error = errorOf(APIError::http(500)); break;
        case 1: error = errorOf(APIError::http(503)); break;
        case 2: error = errorOf(APIError::http(302)); break;
        case 3: error = errorOf(APIError::business(1000, text)); break;
        case 4: error = errorOf(APIError::decode()); break;
        case 5: error = errorOf(APIError::network(text, QNetworkReply::ConnectionRefusedError)); break;
        case 6: error = errorOf(APIError::network(text, QNetworkReply::HostNotFoundError)); break;
        case 7: error = errorOf(APIError::network(text, QNetworkReply::OperationCanceledError, true)); break;
        case 8: error = errorOf(APIError::network(text, QNetworkReply::TimeoutError)); break;
        case 9: error = errorOf(APIError::network(text, QNetworkReply::OperationCanceledError, false)); break;
        case 10: error = errorOf(APIError::network(text, QNetworkReply::RemoteHostClosedError)); break;
        case 11: error = errorOf(APIError::network(text, QNetworkReply::SslHandshakeFailedError)); break;
        case 12: error = errorOf(APIError::network(QStringLiteral("API address unavailable"), QNetworkReply::ProtocolInvalidOperationError)); break;
        case 13: error = std::make_exception_ptr(std::runtime_error("boom")); break;
        case 14: error = errorOf(APIError::network(QStringLiteral("Operation timed out"), QNetworkReply::ConnectionRefusedError)); break;
        }
        QCOMPARE(int(renewUnknownCause(error)), cause);
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a source
// file; without it the meta-object code would be missing at link time.
TESSARAN_TEST_MAIN(TestRenewalModel)
#include "tst_renewalmodel.moc"

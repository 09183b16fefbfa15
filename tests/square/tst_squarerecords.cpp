/*
 * Checks how the square's JSON records decode and how decoded rows become cards and tag groups.
 * videoJson builds one complete row that the tests then break a key at a time, parse turns a JSON
 * literal into a value, and decodes turns a Json::DecodeError into false, so that acceptance can
 * be compared with an expected flag. The tests go from pages and rows through tags and enums to
 * the mapping functions. They share no state, so each can run alone.
 */
#include "square/SquareModel.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "client/Json.h"

namespace {

// The two play counts are separate arguments so that a test can make them differ and see which one
// is read. Some values are deliberately blank, such as the empty item_url and the zero
// publish_time: a key has to be present, but an empty text or a zero is accepted.
QJsonObject videoJson(const QString &id, qint64 playCount = 1, qint64 playCnt = 1)
{
    QJsonObject o;
    o.insert(QStringLiteral("item_id"), id);
    o.insert(QStringLiteral("item_title"), QStringLiteral("标题"));
    o.insert(QStringLiteral("item_cover_url"), QStringLiteral("https://c/1.jpg"));
    o.insert(QStringLiteral("item_duration"), 46440);
    o.insert(QStringLiteral("nick_name"), QStringLiteral("作者"));
    o.insert(QStringLiteral("avatar_url"), QStringLiteral("https://a/1.jpg"));
    o.insert(QStringLiteral("fans_cnt"), 33940);
    o.insert(QStringLiteral("item_url"), QString());
    o.insert(QStringLiteral("publish_time"), 0);
    o.insert(QStringLiteral("media_type"), 4);
    o.insert(QStringLiteral("play_cnt"), playCnt);
    o.insert(QStringLiteral("like_cnt"), 700);
    o.insert(QStringLiteral("play_count"), playCount);
    o.insert(QStringLiteral("digg_count"), 0);
    o.insert(QStringLiteral("comment_count"), 3);
    o.insert(QStringLiteral("share_count"), 2);
    o.insert(QStringLiteral("collect_count"), 1);
    return o;
}

// QJsonDocument takes only an object or an array at the top level, so the value is wrapped in
// brackets and taken out again. That lets a bare text such as "x" be tested too. Malformed input
// does not stop here; it comes out as an undefined value.
QJsonValue parse(const QByteArray &json)
{
    return QJsonDocument::fromJson("[" + json + "]").array().at(0);
}

// Only Json::DecodeError counts as a refusal. Another exception passes through and fails the test,
// so a crash of a different kind is not mistaken for a rejected record.
bool decodes(const std::function<void()> &fn)
{
    try {
        fn();
        return true;
    } catch (const Json::DecodeError &) {
        return false;
    }
}

} // namespace

class TestSquareRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bareArrayIsAPageWithoutTotals()
    {
        // Both rows carry the id "a" and both stay: the page decoder does not remove duplicates.
        const auto page = SquareVideoPage::fromJson(QJsonArray{videoJson("a"), videoJson("a")});
        QCOMPARE(page.rows.size(), 2);
        QVERIFY(!page.total);
        QVERIFY(!page.totalKind);
        QVERIFY(!page.scanExhausted);
    }

    void pageKeys_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("hasTotal");
        QTest::newRow("empty object") << QByteArray("{}") << true << 0 << false;
        // A null counts the same as a missing key at page level, unlike in a video row, where null
        // is refused.
        QTest::newRow("nulls") << QByteArray(R"({"list":null,"total":null,"total_kind":null,"scan_exhausted":null})") << true << 0 << false;
        QTest::newRow("total") << QByteArray(R"({"list":[],"total":45,"total_kind":"exact","scan_exhausted":true})") << true << 0 << true;
        QTest::newRow("total as text") << QByteArray(R"({"total":"45"})") << false << 0 << false;
        QTest::newRow("total fraction") << QByteArray(R"({"total":4.5})") << false << 0 << false;
        // This number is 2^63, one more than the largest qint64, so it has to be refused rather
        // than wrapped or rounded.
        QTest::newRow("total beyond 64 bits") << QByteArray(R"({"total":9223372036854775808})") << false << 0 << false;
        QTest::newRow("a text") << QByteArray(R"("x")") << false << 0 << false;
    }

    void pageKeys()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(int, rows);
        QFETCH(bool, hasTotal);
        // The page is declared outside the lambda so that the decoded result is still there for
        // the checks below. For refused input it stays default-constructed and is not looked at.
        SquareVideoPage page;
        QCOMPARE(decodes([&] { page = SquareVideoPage::fromJson(parse(json)); }), ok);
        if (ok) {
            QCOMPARE(page.rows.size(), rows);
            QCOMPARE(page.total.has_value(), hasTotal);
        }
    }

    void everyVideoKeyIsRequired_data()
    {
        QTest::addColumn<QString>("key");
        // The rows come from the helper's own keys, so a key added to videoJson is tested without
        // another edit here.
        for (const QString &key : videoJson("a").keys())
            QTest::newRow(qPrintable(key)) << key;
    }

    void everyVideoKeyIsRequired()
    {
        QFETCH(QString, key);
        QJsonObject missing = videoJson("a");
        missing.remove(key);
        QVERIFY(!decodes([&] { SquareVideo::fromJson(missing); }));
        QJsonObject null = videoJson("a");
        null.insert(key, QJsonValue::Null);
        QVERIFY(!decodes([&] { SquareVideo::fromJson(null); }));
        // One bad row refuses the whole page, even beside a good one; it is not skipped.
        QVERIFY(!decodes([&] { SquareVideoPage::fromJson(QJsonObject{{QStringLiteral("list"), QJsonArray{videoJson("b"), missing}}}); }));
    }

    void videoKinds()
    {
        QJsonObject text = videoJson("a");
        text.insert(QStringLiteral("digg_count"), QStringLiteral("1"));
        QVERIFY(!decodes([&] { SquareVideo::fromJson(text); }));
        QJsonObject number = videoJson("a");
        number.insert(QStringLiteral("item_id"), 12);
        QVERIFY(!decodes([&] { SquareVideo::fromJson(number); }));
        // The number is put in by replacing text, since 2^64 does not fit the integer that a
        // QJsonObject insert would take. The pattern relies on the compact form, which writes no
        // space after the colon.
        const QByteArray big = QJsonDocument(videoJson("a")).toJson(QJsonDocument::Compact)
                                   .replace("\"fans_cnt\":33940", "\"fans_cnt\":18446744073709551616");
        QVERIFY(!decodes([&] { SquareVideo::fromJson(parse(big)); }));
        // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Reading the
        // field by way of a double would give ...992 and fail the comparison.
        const QByteArray max = QJsonDocument(videoJson("a")).toJson(QJsonDocument::Compact)
                                   .replace("\"fans_cnt\":33940", "\"fans_cnt\":9007199254740993");
        QCOMPARE(SquareVideo::fromJson(parse(max)).fansCnt, qint64(9007199254740993LL));
    }

    void tagNodes()
    {
        // The tree covers both ways a count may be absent: the root has no count key and its child
        // has a null one. Both read as 0. The innermost node shows that children may be left out
        // as well.
        const auto node = TagNode::fromJson(parse(R"({"label":"美食","value":10,"children":[{"label":"探店","value":11,"count":null,"children":[{"label":"深","value":111}]}]})"));
        QCOMPARE(node.count, 0);
        QCOMPARE(node.children.size(), 1);
        QCOMPARE(node.children[0].count, 0);
        QCOMPARE(node.children[0].children.size(), 1);
        QVERIFY(!decodes([] { TagNode::fromJson(parse(R"({"value":10})")); }));
        QVERIFY(!decodes([] { TagNode::fromJson(parse(R"({"label":"x"})")); }));
        QVERIFY(!decodes([] { TagNode::fromJson(parse(R"({"label":"x","value":"10"})")); }));
        // The fault sits in the child, which has no label; it makes the parent fail too.
        QVERIFY(!decodes([] { TagNode::fromJson(parse(R"({"label":"x","value":1,"children":[{"value":2}]})")); }));
    }

    void previewRes()
    {
        // An empty address is a valid answer, while a missing or null one is refused. Deciding
        // whether the address can be played is left to the caller.
        QCOMPARE(SquarePreviewRes::fromJson(parse(R"({"play_url":""})")).playURL, QString());
        QVERIFY(!decodes([] { SquarePreviewRes::fromJson(parse(R"({})")); }));
        QVERIFY(!decodes([] { SquarePreviewRes::fromJson(parse(R"({"play_url":null})")); }));
    }

    // 1000 and 1006 lie just outside the boards. 48 lies between the valid windows 24 and 72,
    // which shows that windows match listed values and not a range.
    void boardsAndWindows_data()
    {
        QTest::addColumn<qint64>("raw");
        QTest::addColumn<bool>("isBoard");
        QTest::addColumn<bool>("isWindow");
        QTest::addColumn<QString>("label");
        QTest::newRow("1000") << qint64(1000) << false << false << QString();
        QTest::newRow("1001") << qint64(1001) << true << false << QStringLiteral("视频总榜");
        QTest::newRow("1002") << qint64(1002) << true << false << QStringLiteral("低粉爆款");
        QTest::newRow("1003") << qint64(1003) << true << false << QStringLiteral("高完播率");
        QTest::newRow("1004") << qint64(1004) << true << false << QStringLiteral("高涨粉率");
        QTest::newRow("1005") << qint64(1005) << true << false << QStringLiteral("高点赞率");
        QTest::newRow("1006") << qint64(1006) << false << false << QString();
        QTest::newRow("1") << qint64(1) << false << true << QStringLiteral("一小时内");
        QTest::newRow("24") << qint64(24) << false << true << QStringLiteral("一天内");
        QTest::newRow("48") << qint64(48) << false << false << QString();
        QTest::newRow("72") << qint64(72) << false << true << QStringLiteral("3 天内");
        QTest::newRow("168") << qint64(168) << false << true << QStringLiteral("近 7 天");
    }

    void boardsAndWindows()
    {
        QFETCH(qint64, raw);
        QFETCH(bool, isBoard);
        QFETCH(bool, isWindow);
        QFETCH(QString, label);
        // Each number goes through both converters, so a board number accepted as a window, or the
        // reverse, fails as well.
        const auto board = squareBoardFromRaw(raw);
        const auto window = squareWindowFromRaw(raw);
        QCOMPARE(board.has_value(), isBoard);
        QCOMPARE(window.has_value(), isWindow);
        if (board)
            QCOMPARE(squareBoardLabel(*board), label);
        if (window)
            QCOMPARE(squareWindowLabel(*window), label);
    }

    // Pins both the raw numbers and their order in the two arrays. A reordered or added case has
    // to be changed here on purpose.
    void casesInOrder()
    {
        QList<qint64> boards;
        for (const SquareBoard b : kSquareBoards)
            boards.append(qint64(b));
        QCOMPARE(boards, (QList<qint64>{1001, 1002, 1003, 1004, 1005}));
        QList<qint64> windows;
        for (const SquareWindow w : kSquareWindows)
            windows.append(qint64(w));
        QCOMPARE(windows, (QList<qint64>{1, 24, 72, 168}));
    }

    void cardTakesPlayCountNeverPlayCnt()
    {
        // play_count is 0 and play_cnt is 5000, so a card that fell back to the second when the
        // first is zero would show 5000. The row's like_cnt of 700 guards digg_count in the same
        // way.
        const SquareCard card = SquareCard::fromVideo(SquareVideo::fromJson(videoJson("v1", 0, 5000)));
        QCOMPARE(card.playCount, 0);
        QCOMPARE(card.diggCount, 0);
        QCOMPARE(card, (SquareCard{QStringLiteral("v1"), QStringLiteral("标题"), QStringLiteral("https://c/1.jpg"), 46440,
                                   QStringLiteral("作者"), QStringLiteral("https://a/1.jpg"), 33940, 0, 0, QString()}));
    }

    // The total of 45 stays although the page holds two rows, and the repeated id stays as well:
    // the mapping neither recounts nor filters.
    void pageMapsTotalsUnchanged()
    {
        SquareVideoPage page;
        page.rows = {SquareVideo::fromJson(videoJson("a")), SquareVideo::fromJson(videoJson("a"))};
        page.total = 45;
        page.totalKind = QStringLiteral("scanned");
        page.scanExhausted = false;
        const SquareCardPage cards = SquareCardPage::fromVideoPage(page);
        QCOMPARE(cards.cards.size(), 2);
        QCOMPARE(cards.total, page.total);
        QCOMPARE(cards.totalKind, page.totalKind);
        QCOMPARE(cards.scanExhausted, page.scanExhausted);
    }

    // Only two levels survive. The third-level node 111 is dropped, and each chip carries its
    // parent's id and label beside its own count, so 探店 becomes {11, 探店, 10, 美食, 3}. A root
    // without children still gives a group.
    void tagsToGroups()
    {
        const QList<TagNode> roots{
            TagNode{QStringLiteral("美食"), 10, 5,
                    {TagNode{QStringLiteral("探店"), 11, 3, {TagNode{QStringLiteral("深"), 111, 1, {}}}},
                     TagNode{QStringLiteral("教程"), 12, 2, {}}}},
            TagNode{QStringLiteral("空"), 30, 0, {}},
        };
        const auto groups = squareGroupsFromTags(roots);
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].children,
                 (QList<SquareTagChip>{{11, QStringLiteral("探店"), 10, QStringLiteral("美食"), 3},
                                       {12, QStringLiteral("教程"), 10, QStringLiteral("美食"), 2}}));
        QVERIFY(groups[1].children.isEmpty());
        QCOMPARE(groups[1].label, QStringLiteral("空"));
    }
};

TESSARAN_TEST_MAIN(TestSquareRecords)
#include "tst_squarerecords.moc"

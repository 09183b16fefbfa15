/*
 * Checks the functions that turn jobs, groups and cards into the review desk's words and numbers:
 * titles, chips, paging lines, the hint about what lies below, status lines and a line estimate.
 * The helpers build plain values, so no service, store object or widget is involved and results
 * are compared as exact strings. The jobs made here hold no texts, yet the titles count three
 * copies for each, so the figures come from the number of jobs and not from what has arrived.
 */
#include "copywriting/CopyBatchStore.h"
#include "review/ReviewCardRef.h"
#include "review/ReviewTitle.h"
#include "support/TestMain.h"

#include <QTest>
#include <QUuid>

#include <cmath>
#include <limits>

namespace {

// Chooses which one request field job() fills, and so which kind ReviewTitle derives. The values
// link and item differ in the field but both end up as replicate.
enum class K { random, idea, link, item, none };

// Only random gets type 1; the rest share type 3 and are told apart by the filled field. With
// none, no field is filled and the kind comes out as unknown.
GenJob job(quint64 tpaId, const QString &label, K kind)
{
    GenJob j;
    j.id = QUuid::createUuid();
    j.tpaId = tpaId;
    j.label = label;
    j.request.tpaId = tpaId;
    j.request.genType = kind == K::random ? 1 : 3;
    if (kind == K::idea)
        j.request.myIdea = QStringLiteral("想法");
    if (kind == K::link)
        j.request.shareLink = QStringLiteral("https://v.douyin.com/x");
    if (kind == K::item)
        j.request.itemId = QStringLiteral("7300");
    return j;
}

// The title is optional so that a test can pass nullopt and see how an untitled copy is shown.
ReviewStore::Card card(quint64 id, bool confirmed, std::optional<QString> title = QStringLiteral("题"))
{
    return ReviewStore::Card{OralCopy{id, title, QStringLiteral("文"), std::nullopt, std::nullopt}, confirmed};
}

// The account name is the same whatever tpaId is given, so code that counted accounts by name
// would see one account where these tests expect several.
ReviewStore::Group group(QString id, quint64 tpaId, QList<ReviewStore::Card> cards,
                         ReviewStore::GroupState state = ReviewStore::GroupState::ready())
{
    ReviewStore::Group g;
    g.id = std::move(id);
    g.tpaId = tpaId;
    g.accountName = QStringLiteral("老街面馆");
    g.cards = std::move(cards);
    g.state = std::move(state);
    return g;
}

} // namespace

// Lets a job list travel through a test data column, which stores values by meta-type. The macro
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<GenJob>)

class TestReviewTitle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void kind_data()
    {
        QTest::addColumn<int>("genType");
        QTest::addColumn<QString>("idea");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("kind");
        // The rows run in order of precedence: type 1 wins although all three fields are filled,
        // then an idea wins over link and item, then either a link or an item alone means
        // replicate.
        QTest::newRow("random wins") << 1 << "i" << "l" << "t" << int(ReviewTitle::Kind::random);
        QTest::newRow("idea") << 3 << "i" << "l" << "t" << int(ReviewTitle::Kind::idea);
        QTest::newRow("item") << 3 << "" << "" << "t" << int(ReviewTitle::Kind::replicate);
        QTest::newRow("link") << 3 << "" << "l" << "" << int(ReviewTitle::Kind::replicate);
        QTest::newRow("nothing") << 3 << "" << "" << "" << int(ReviewTitle::Kind::unknown);
    }

    void kind()
    {
        QFETCH(int, genType);
        QFETCH(QString, idea);
        QFETCH(QString, link);
        QFETCH(QString, item);
        QFETCH(int, kind);
        GenRequest request;
        request.genType = genType;
        request.myIdea = idea;
        request.shareLink = link;
        request.itemId = item;
        QCOMPARE(int(ReviewTitle::kind(request)), kind);
    }

    void batchTitle_data()
    {
        QTest::addColumn<QList<GenJob>>("jobs");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("help");
        QTest::newRow("empty") << QList<GenJob>{} << "待审文案" << "";
        // A link job and an item job are both replicate and share a label, so they merge: 2 jobs
        // of 3 copies for 1 account make 6.
        QTest::newRow("one replicate label") << QList<GenJob>{job(1, "X", K::link), job(1, "X", K::item)}
                                             << "复刻「X」· 1 号 × 6 篇" << "";
        // Two labels for two accounts make four jobs, one for each pair, hence 3 copies per
        // account and label. The sources then move to the help text, because the title has room
        // for their number alone.
        QTest::newRow("replicate mix")
            << QList<GenJob>{job(1, "A", K::link), job(1, "B", K::link), job(2, "A", K::item), job(2, "B", K::link)}
            << "复刻 2 条爆款 · 各 2 号 × 3 篇" << "复刻自:「A」「B」";
        // With two kinds no single verb fits, so the title falls back to accounts and copies: 4
        // jobs of 3 copies over 2 accounts are 6 each.
        QTest::newRow("mixed kinds")
            << QList<GenJob>{job(1, "A", K::link), job(1, "B", K::idea), job(2, "A", K::link), job(2, "B", K::idea)}
            << "本批 2 号 × 6 篇" << "";
        // Account 1 has two jobs and account 2 has one. No per-account figure holds for both, so
        // the title gives the total, 3 × 3 = 9.
        QTest::newRow("uneven") << QList<GenJob>{job(1, "A", K::link), job(1, "A", K::link), job(2, "A", K::link)}
                                << "本批 9 篇" << "";
        QTest::newRow("random ignores the label")
            << QList<GenJob>{job(1, "随机", K::random), job(2, "随机", K::random), job(3, "随机", K::random),
                             job(4, "随机", K::random), job(5, "随机", K::random)}
            << "随机写 · 5 号 × 3 篇" << "";
        QTest::newRow("idea") << QList<GenJob>{job(1, "开业", K::idea)} << "想法「开业」· 1 号 × 3 篇" << "";
        QTest::newRow("unknown") << QList<GenJob>{job(1, "别的", K::none), job(2, "别的", K::none)}
                                 << "「别的」· 2 号 × 3 篇" << "";
        // Each account has three jobs and there are three labels, so the title still says 3 copies
        // each, although A has three jobs and C just one.
        QTest::newRow("replicate, uneven labels")
            << QList<GenJob>{job(1, "A", K::link), job(1, "B", K::link), job(1, "C", K::link), job(2, "A", K::link),
                             job(2, "B", K::link), job(2, "A", K::link)}
            << "复刻 3 条爆款 · 各 2 号 × 3 篇" << "复刻自:「A」「B」「C」";
    }

    void batchTitle()
    {
        QFETCH(QList<GenJob>, jobs);
        QFETCH(QString, title);
        QFETCH(QString, help);
        QCOMPARE(ReviewTitle::batchTitle(jobs), title);
        // No sources comes back as nullopt, which becomes an empty string here; an empty help
        // column therefore means that no help is offered.
        QCOMPARE(ReviewTitle::replicateSources(jobs).value_or(QString()), help);
    }

    void distinctLabels()
    {
        const QList<GenJob> jobs{job(1, "B", K::link), job(2, "A", K::link), job(3, "B", K::link)};
        // Labels keep the order of first appearance and are not sorted: B, A, B gives B, A.
        QCOMPARE(ReviewTitle::distinctLabels(jobs), (QStringList{"B", "A"}));
    }

    void sourceLine()
    {
        QCOMPARE(ReviewTitle::sourceLine(ReviewTitle::Kind::replicate, "X"), QStringLiteral("复刻自「X」"));
        QCOMPARE(ReviewTitle::sourceLine(ReviewTitle::Kind::idea, "X"), QStringLiteral("想法:X"));
        QCOMPARE(ReviewTitle::sourceLine(ReviewTitle::Kind::random, "X"), QStringLiteral("随机写"));
        QCOMPARE(ReviewTitle::sourceLine(ReviewTitle::Kind::unknown, "X"), QStringLiteral("X"));
    }

    void chipTexts()
    {
        QCOMPARE(ReviewTitle::pendingChipText(7, false), QStringLiteral("待选 7"));
        QCOMPARE(ReviewTitle::pendingChipText(7, true), QStringLiteral("本页待选 7"));
        QCOMPARE(ReviewTitle::generatingText(2, 5), QStringLiteral("生成中 2/5 路"));
        // Nothing failed gives an empty suffix, so it can be appended to the progress text without
        // a test for zero.
        QCOMPARE(ReviewTitle::failedSuffix(0), QString());
        QCOMPARE(ReviewTitle::failedSuffix(2), QStringLiteral(" · 失败 2(已自动退词元)"));
        QCOMPARE(ReviewTitle::generatingText(12345, 20000), QStringLiteral("生成中 12345/20000 路")); // no grouping
    }

    void pagingTexts_data()
    {
        QTest::addColumn<int>("loaded");
        QTest::addColumn<std::optional<int>>("total");
        QTest::addColumn<QString>("loadedText");
        QTest::addColumn<QString>("moreText");
        // More loaded than the total, 200 against 180, must not give a remainder of -20; the
        // button then drops the number. The next row has 180 - 100 = 80 left.
        QTest::newRow("over the total") << 200 << std::optional<int>(180) << "已加载 200 条 · 共 180 条文案" << "加载更多";
        QTest::newRow("some left") << 100 << std::optional<int>(180) << "已加载 100 条 · 共 180 条文案"
                                   << "加载更多 · 还有 80 条未加载";
        QTest::newRow("no total") << 100 << std::optional<int>() << "已加载 100 条" << "加载更多";
        QTest::newRow("total 0") << 0 << std::optional<int>(0) << "已加载 0 条" << "加载更多";
    }

    void pagingTexts()
    {
        QFETCH(int, loaded);
        QFETCH(std::optional<int>, total);
        QFETCH(QString, loadedText);
        QFETCH(QString, moreText);
        QCOMPARE(ReviewTitle::loadedText(loaded, total), loadedText);
        QCOMPARE(ReviewTitle::loadMoreText(loaded, total), moreText);
    }

    void belowViewport()
    {
        const QList<ReviewStore::Group> groups{
            group("g1", 1, {card(1, true)}),
            group("g2", 1, {card(2, false), card(3, false)}), // account 1 has a pick above
            group("g3", 2, {card(4, false), card(5, false)}),
            group("g4", 2, {card(6, false)}),
            group("g5", 3, {card(7, false)}),
        };
        QCOMPARE(ReviewTitle::belowViewportCounts(groups, {}), (std::pair<int, int>{0, 0}));
        // g2 adds nothing, since its account has a pick in g1, even though g1 itself is not below.
        // g3 and g4 belong to one account with 2 + 1 open copies, which gives 1 account and 3
        // copies. Adding g5 makes it 2 and 4.
        QCOMPARE(ReviewTitle::belowViewportCounts(groups, {"g2", "g3", "g4"}), (std::pair<int, int>{1, 3}));
        QCOMPARE(ReviewTitle::belowViewportCounts(groups, {"g2", "g3", "g4", "g5"}), (std::pair<int, int>{2, 4}));
        QCOMPARE(ReviewTitle::scrollHintText(2, 4).value_or(QString()),
                 QStringLiteral("下面还有 2 个号 · 4 条待选 · 向下滚动继续审"));
        // Either number being zero withdraws the hint; both have to be positive for a text to come
        // back.
        QVERIFY(!ReviewTitle::scrollHintText(0, 4));
        QVERIFY(!ReviewTitle::scrollHintText(2, 0));
    }

    void groupStatus()
    {
        using State = ReviewStore::GroupState;
        QCOMPARE(ReviewTitle::groupStatusText(group("g", 1, {}, State::failed("余额不足"))), QStringLiteral("余额不足"));
        QCOMPARE(ReviewTitle::groupStatusText(group("g", 1, {card(1, true), card(2, false), card(3, false)})),
                 QStringLiteral("✓ 已确定 1 条 · 其余 2 条已存历史"));
        QCOMPARE(ReviewTitle::groupStatusText(group("g", 1, {card(1, false), card(2, false)})),
                 QStringLiteral("2 条都待选"));
        QCOMPARE(ReviewTitle::groupStatusText(group("g", 1, {}, State::generating())),
                 QStringLiteral("正在生成 3 篇…"));
        // The total of three is the expected number of copies per job, not the size of the card
        // list, which is two here.
        QCOMPARE(ReviewTitle::groupStatusText(group("g", 1, {card(1, false), card(2, false)}, State::generating())),
                 QStringLiteral("生成中 · 已出 2/3 篇"));
    }

    void cardRefs()
    {
        const ReviewStore::Group g = group("g", 1, {card(1, false, std::nullopt), card(2, true)});
        QCOMPARE(cardRef(g.cards.at(0), g, 0),
                 (ReviewCardRef{1, QString(), QStringLiteral("文"), QStringLiteral("老街面馆"), QStringLiteral("备选 1")}));
        QCOMPARE(cardRef(g.cards.at(1), g, 1).altLabel, QStringLiteral("已确定"));
        QCOMPARE(cardRef(g.cards.at(1), g, 1).title, QStringLiteral("题"));
        // The number comes from the index passed in, 4 + 1 = 5, not from the card's place in the
        // group, which has just two cards. A confirmed card ignores the index.
        QCOMPARE(cardRef(g.cards.at(0), g, 4).altLabel, QStringLiteral("备选 5"));
    }

    void lineCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("lines");
        QTest::newRow("empty") << "" << qreal(120) << 1;
        QTest::newRow("25 at 10 a line") << QString(25, QLatin1Char('x')) << qreal(120) << 3;
        QTest::newRow("a, empty, b") << "a\n\nb" << qreal(120) << 3;
        QTest::newRow("trailing line feed") << "ab\n" << qreal(120) << 2;
        // A carriage return with its line feed is not taken as a break: the text counts as one
        // short line, while the lone line feeds above do cut.
        QTest::newRow("CR LF does not cut") << "ab\r\ncd" << qreal(120) << 1;
        QTest::newRow("exactly full") << QString(10, QLatin1Char('x')) << qreal(120) << 1;
        QTest::newRow("emoji counts once") << QString(10, QLatin1Char('x')) + QStringLiteral("👨‍👩‍👧") << qreal(120) << 2;
        QTest::newRow("narrow") << "abc" << qreal(5) << 3;
        // A width too small for one character, negative or not a number still gives one character
        // a line, so "abc" takes 3. An infinite width leaves just the line feeds to count.
        QTest::newRow("negative width") << "abc" << qreal(-40) << 3;
        QTest::newRow("endless") << "abc\nd" << std::numeric_limits<qreal>::infinity() << 2;
        QTest::newRow("not a number") << "abc" << std::numeric_limits<qreal>::quiet_NaN() << 3;
        // Ten characters fit into 120, so one takes 12; 24 then holds two and five characters need
        // three lines.
        QTest::newRow("CJK at 24") << QStringLiteral("一二三四五") << qreal(24) << 3;
    }

    void lineCount()
    {
        QFETCH(QString, text);
        QFETCH(qreal, width);
        QFETCH(int, lines);
        QCOMPARE(estimatedLineCount(text, width), lines);
    }
};

TESSARAN_TEST_MAIN(TestReviewTitle)
#include "tst_reviewtitle.moc"

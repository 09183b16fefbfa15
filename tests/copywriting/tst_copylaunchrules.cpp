/*
 * Exercises the rules behind starting a copywriting run: which accounts can be chosen, when
 * starting is disabled, which jobs a start produces, what it costs and which texts the panel
 * shows. Small builders make accounts, a subscription and sources in memory, and a fixed clock is
 * passed in wherever expiry matters. Table-driven cases keep their rows in a slot named after the
 * test plus _data, and the test slot fetches the columns and makes one comparison chain per row.
 * The slots share no fields, so they can run alone or in another order. Expected texts are
 * compared literally, so a change of wording in the rules has to be repeated here.
 */
#include "copywriting/CopyLaunchRules.h"
#include "client/DSColor.h"
#include "support/TestMain.h"

#include <QTest>

using namespace CopyLaunch;
using BatchMath::CopyMode;

namespace {

// The defaults describe an account nothing blocks: persona mode 2 and status 0. Tests that need a
// blocked account pass std::nullopt as the mode. A null sourceNick leaves the source nickname
// untouched, while an empty but non-null string would be assigned.
TPAccount account(quint64 id, std::optional<qint64> personaMode = 2, qint64 status = 0,
                  std::optional<QString> tag = std::nullopt, QString sourceNick = QString())
{
    TPAccount a;
    a.id = id;
    a.nickname = QStringLiteral("号") + QString::number(id);
    a.personaMode = personaMode;
    a.status = status;
    a.childTagName = tag;
    if (!sourceNick.isNull())
        a.personaSourceNickname = sourceNick;
    return a;
}

// Sets nothing but the status; the other fields keep their defaults. blockReason answers expired
// for it at now().
SubscriptionStatus ended()
{
    SubscriptionStatus s;
    s.status = 2;
    return s;
}

// A fixed moment handed to the rules as an argument, so expiry results do not depend on the clock
// of the machine running the tests.
QDateTime now()
{
    return QDateTime(QDate(2024, 1, 1), QTime(12, 0));
}

// The key comes back as the request's itemId in replicateJobs and the title as the job label.
CopySource square(const QString &key, const QString &title)
{
    CopySource s;
    s.key = key;
    s.origin = CopySource::Origin::square;
    s.title = title;
    return s;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table for its namesake, which then runs once per row. A QFETCH must use the column's exact
// name and type, or the run aborts.
class TestCopyLaunchRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blockReasons_data()
    {
        QTest::addColumn<std::optional<qint64>>("mode");
        QTest::addColumn<qint64>("status");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<int>("reason"); // -1 none
        QTest::newRow("benchmark") << std::optional<qint64>(2) << qint64(0) << false << -1;
        QTest::newRow("absent persona") << std::optional<qint64>() << qint64(0) << false << int(BlockReason::persona);
        // Mode 0 is a present value, so it does not count as a missing persona; only the empty
        // optional in the row above does. Status 3 does not block either.
        QTest::newRow("mode 0, status 3") << std::optional<qint64>(0) << qint64(3) << false << -1;
        // Both reasons apply here, which pins the precedence: expiry is reported ahead of the
        // missing persona.
        QTest::newRow("expired before persona") << std::optional<qint64>() << qint64(0) << true << int(BlockReason::expired);
        QTest::newRow("expired settled") << std::optional<qint64>(1) << qint64(0) << true << int(BlockReason::expired);
    }
    void blockReasons()
    {
        QFETCH(std::optional<qint64>, mode);
        QFETCH(qint64, status);
        QFETCH(bool, expired);
        QFETCH(int, reason);
        const TPAccount a = account(1, mode, status);
        // Keyed by account id, so the entry for 1 belongs to the account built above. With no
        // entry the account is not treated as expired.
        StatusMap statuses;
        if (expired)
            statuses.insert(1, ended());
        const auto got = blockReason(a, statuses, now());
        // The optional enum is flattened to an int so that one column can hold both a reason and
        // no reason.
        QCOMPARE(got ? int(*got) : -1, reason);
    }

    void selectAllDropsBlockedAndUnlisted()
    {
        // Account 3 has no persona mode and is therefore blocked, which leaves 1 and 2 selectable.
        const QList<TPAccount> accounts{account(1), account(2), account(3, std::nullopt)};
        const QList<TPAccount> selectable = selectableAccounts(accounts, {}, now());
        QCOMPARE(selectable.size(), 2);
        // One selectable missing plus a blocked and an unlisted id: 全选 gives exactly the selectable ids.
        const QSet<quint64> before{1, 3, 99};
        QCOMPARE(selectAllTitle(selectable, before), QStringLiteral("全选"));
        // The result replaces the old selection and is not merged with it: 2 is added, while
        // blocked 3 and unlisted 99 drop out.
        QCOMPARE(toggledSelectAll(selectable, before), (QSet<quint64>{1, 2}));
        // Every selectable chosen plus a blocked id: 清空 empties.
        const QSet<quint64> all{1, 2, 3};
        QCOMPARE(selectAllTitle(selectable, all), QStringLiteral("清空"));
        // 1 and 2 are both chosen, so the toggle clears. The blocked 3 goes too, although it is
        // not among the selectable accounts.
        QCOMPARE(toggledSelectAll(selectable, all), QSet<quint64>());
        // Nothing selectable: 全选, and nothing is chosen.
        QCOMPARE(selectAllTitle({}, {}), QStringLiteral("全选"));
        // With an empty list, "all selectable are chosen" would hold trivially; the title must
        // still offer 全选 instead of 清空.
        QCOMPARE(toggledSelectAll({}, {}), QSet<quint64>());
    }

    void tags()
    {
        // The second tag has a trailing space on purpose: tags match exactly, so account 2 is not
        // found under 美食.
        const QList<TPAccount> accounts{account(1, 2, 0, QStringLiteral("美食")), account(2, 2, 0, QStringLiteral("美食 ")),
                                        account(3, std::nullopt, 0, QStringLiteral("旅行"))};
        const QList<TPAccount> selectable = selectableAccounts(accounts, {}, now());
        QCOMPARE(idsWithTag(selectable, QStringLiteral("美食")), QSet<quint64>{1});
        // Account 3 carries this tag but was already removed by selectableAccounts for its missing
        // persona, so choosing the tag selects nobody.
        QCOMPARE(idsWithTag(selectable, QStringLiteral("旅行")), QSet<quint64>());
        QCOMPARE(tagEntryTitle(QStringLiteral("旅行"), 0), QStringLiteral("旅行(0 个)"));
        QCOMPARE(accountStepTitle(3), QStringLiteral("① 给哪些号写 · 已选 3 个"));
    }

    void readiness()
    {
        const QList<TPAccount> candidates{account(1), account(2), account(3), account(4), account(5)};
        FactsMap facts;
        // Account 1 has all three facts in order. Accounts 2 to 4 each spoil a different one: an
        // absent second value, a zero first value, a null string. A wrong id in the result thus
        // points at the check that failed.
        facts.insert(1, DashboardAccountFacts{7, 4, QStringLiteral("video")});
        facts.insert(2, DashboardAccountFacts{7, std::nullopt, QStringLiteral("video")});
        facts.insert(3, DashboardAccountFacts{0, 4, QStringLiteral("video")});
        facts.insert(4, DashboardAccountFacts{7, 4, QString()});
        // 5 has no facts: it passes.
        QCOMPARE(readyAccountIds(candidates, facts, {}, now()), (QSet<quint64>{1, 5}));
        // Missing facts let account 5 through, but they do not override the block rule: once its
        // subscription has ended it is no longer ready.
        StatusMap statuses{{5, ended()}};
        QCOMPARE(readyAccountIds(candidates, facts, statuses, now()), QSet<quint64>{1});
    }

    void readyNote_data()
    {
        QTest::addColumn<int>("ready");
        QTest::addColumn<int>("unread");
        QTest::addColumn<QString>("note");
        // Both parts apply, so they are joined with " · ". The later rows show each part alone and
        // neither.
        QTest::newRow("none ready, 2 unread") << 0 << 2 << QStringLiteral("没有齐活的号 · 有 2 个号的状态这次没读到,没算它们");
        QTest::newRow("none ready") << 0 << 0 << QStringLiteral("没有齐活的号");
        QTest::newRow("some unread") << 3 << 1 << QStringLiteral("有 1 个号的状态这次没读到,没算它们");
        QTest::newRow("no note") << 3 << 0 << QString();
    }
    void readyNote()
    {
        QFETCH(int, ready);
        QFETCH(int, unread);
        QFETCH(QString, note);
        // A missing note is folded into an empty string, which is what the last row expects.
        QCOMPARE(readyNoteText(ready, unread).value_or(QString()), note);
    }

    void startRule_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<quint64>>("selected");
        QTest::addColumn<int>("sources");
        QTest::addColumn<QString>("idea");
        QTest::addColumn<QList<quint64>>("overrideIds");
        QTest::addColumn<QString>("overrideText");
        QTest::addColumn<bool>("disabled");
        const QList<quint64> one{1}, two{1, 2}, none, unlisted{99};
        // Matches the "random" row in all but the running flag, so the flag alone is what disables
        // the start.
        QTest::newRow("running") << true << int(CopyMode::random) << one << 0 << "" << none << "" << true;
        QTest::newRow("nothing selected") << false << int(CopyMode::random) << none << 0 << "" << none << "" << true;
        QTest::newRow("random") << false << int(CopyMode::random) << one << 0 << "" << none << "" << false;
        // Replicate mode needs at least one source; the next row differs only in having one.
        QTest::newRow("replicate no source") << false << int(CopyMode::replicate) << one << 0 << "" << none << "" << true;
        QTest::newRow("replicate source") << false << int(CopyMode::replicate) << one << 1 << "" << none << "" << false;
        // Plain literals can feed a QString column because Qt Test converts a const char* cell to
        // QString as UTF-8.
        QTest::newRow("idea unified") << false << int(CopyMode::idea) << two << 0 << "写点啥" << none << "" << false;
        QTest::newRow("idea of spaces") << false << int(CopyMode::idea) << one << 0 << "   " << none << "" << true;
        // Without a unified idea each selected account needs its own text. Here account 2 has
        // none, so the whole start is disabled and not just its share.
        QTest::newRow("idea empty, override for one of two") << false << int(CopyMode::idea) << two << 0 << "" << one
                                                             << "A" << true;
        QTest::newRow("idea empty, overrides for both") << false << int(CopyMode::idea) << two << 0 << "" << two << "A"
                                                        << false;
        // Account 2 has the override but account 1 is the one selected, so nothing usable is left
        // to write from.
        QTest::newRow("override of a deselected account never counts") << false << int(CopyMode::idea) << one << 0
                                                                        << "" << QList<quint64>{2} << "A" << true;
        QTest::newRow("override of spaces") << false << int(CopyMode::idea) << one << 0 << "" << one << "  \n" << true;
        // The idea is filled in and the selected set is not empty, yet 99 matches no listed
        // account, so no one remains to write for.
        QTest::newRow("only unlisted ids") << false << int(CopyMode::idea) << unlisted << 0 << "想法" << none << "" << true;
    }
    void startRule()
    {
        QFETCH(bool, running);
        QFETCH(int, mode);
        QFETCH(QList<quint64>, selected);
        QFETCH(int, sources);
        QFETCH(QString, idea);
        QFETCH(QList<quint64>, overrideIds);
        QFETCH(QString, overrideText);
        QFETCH(bool, disabled);
        const QList<TPAccount> accounts{account(1), account(2)};
        StartInputs in;
        in.running = running;
        in.mode = CopyMode(mode);
        in.selected = QSet<quint64>(selected.cbegin(), selected.cend());
        // Resolves the ids against the listed accounts. The rule receives both the raw set and
        // this list, and they differ when an id is unlisted, as with 99.
        in.selectedAccounts = selectedAccounts(accounts, in.selected);
        in.sourceCount = sources;
        in.unifiedIdea = idea;
        for (quint64 id : overrideIds)
            in.overrides.insert(id, overrideText);
        QCOMPARE(startDisabled(in), disabled);
    }

    void replicateJobsGroupedBySource()
    {
        CopySource pasted;
        // For a pasted link the key is the link itself, and it ends up in the request's shareLink.
        pasted.key = QStringLiteral("https://v.douyin.com/x/");
        pasted.origin = CopySource::Origin::pastedLink;
        pasted.title = pasted.key;
        const QList<CopySource> sources{square(QStringLiteral("i1"), QStringLiteral("标题一")), pasted};
        const QList<TPAccount> accounts{account(1), account(2), account(3)};
        // Sources form the outer order and accounts the inner one: jobs 0 to 2 belong to the first
        // source, 3 to 5 to the second.
        QList<GenJob> jobs = replicateJobs(sources, accounts);
        QCOMPARE(jobs.size(), 6);
        for (int i = 0; i < 6; ++i) {
            // For example i = 4 gives 4 % 3 + 1 = 2: account 2, writing from the second source.
            QCOMPARE(jobs.at(i).tpaId, quint64(i % 3 + 1));
            QCOMPARE(jobs.at(i).request.tpaId, jobs.at(i).tpaId);
            QCOMPARE(jobs.at(i).request.genType, 3);
            QCOMPARE(jobs.at(i).status, GenJob::Status::pending);
            QVERIFY(!jobs.at(i).request.free);
        }
        // The origin decides which field identifies the source: a square item fills itemId and
        // leaves shareLink empty, a pasted link does the reverse.
        QCOMPARE(jobs.at(0).request.itemId, QStringLiteral("i1"));
        QVERIFY(jobs.at(0).request.shareLink.isEmpty());
        QCOMPARE(jobs.at(0).label, QStringLiteral("标题一"));
        QCOMPARE(jobs.at(3).request.shareLink, pasted.key);
        QVERIFY(jobs.at(3).request.itemId.isEmpty());
        QCOMPARE(jobs.at(3).label, pasted.key);
        QCOMPARE(jobs.at(0).accountName, QStringLiteral("号1"));
        // Fresh ids.
        QVERIFY(jobs.at(0).id != jobs.at(1).id);
        // Free on each account's first job only (the batch store marks it).
        jobs = CopyBatchStore::markFreeFirstJobs(jobs);
        // Because jobs are grouped by source, the first job of each of the three accounts lies at
        // index 0 to 2. The loop above confirmed that none was free before marking.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(jobs.at(i).request.free, i < 3);
    }

    void ideaJobsLabelsAndSkips()
    {
        const QList<TPAccount> accounts{account(1), account(2), account(3)};
        const QString thirty = QStringLiteral("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十");
        // Blankness is judged on the trimmed text, but a text that counts is kept with its spaces.
        // Account 1 keeps "  A  ", account 2 falls back to the unified idea, and account 3 has no
        // entry at all.
        QHash<quint64, QString> overrides{{1, QStringLiteral("  A  ")}, {2, QStringLiteral("   ")}};
        QList<GenJob> jobs = ideaJobs(accounts, overrides, thirty);
        QCOMPARE(jobs.size(), 3);
        QCOMPARE(jobs.at(0).request.myIdea, QStringLiteral("  A  ")); // sent as typed
        QCOMPARE(jobs.at(0).label, QStringLiteral("  A  "));
        QCOMPARE(jobs.at(1).request.myIdea, thirty); // spaces-only override ignored
        // The label is cut to 18 characters while the request still carries all thirty.
        QCOMPARE(jobs.at(1).label, thirty.left(18));
        QCOMPARE(jobs.at(2).request.genType, 3);
        // 18 characters, not UTF-16 units.
        const QString emoji = QString(QStringLiteral("👍")).repeated(20);
        jobs = ideaJobs({account(1)}, {}, emoji);
        // Each emoji takes two UTF-16 units, so the input has a size of 40. A plain left(18) would
        // keep just 9 of them; the label must hold 18.
        QCOMPARE(jobs.at(0).label, QString(QStringLiteral("👍")).repeated(18));
        // No unified idea: only accounts with an override get a job.
        jobs = ideaJobs(accounts, {{2, QStringLiteral("B")}}, QStringLiteral(" "));
        // A single space counts as no unified idea, so accounts 1 and 3 are skipped instead of
        // getting a job with a blank idea.
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs.at(0).tpaId, quint64(2));
        // Every account's single job is free after marking.
        jobs = CopyBatchStore::markFreeFirstJobs(ideaJobs(accounts, {}, QStringLiteral("x")));
        for (const GenJob &j : jobs)
            QVERIFY(j.request.free);
    }

    void randomJobsRead()
    {
        const QList<GenJob> jobs = randomJobs({account(4), account(5)});
        QCOMPARE(jobs.size(), 2);
        QCOMPARE(jobs.at(1).label, QStringLiteral("随机写"));
        // Random jobs use type 1, whereas replicate and idea jobs both use type 3. They carry no
        // idea, and their label is a fixed text.
        QCOMPARE(jobs.at(1).request.genType, 1);
        QVERIFY(jobs.at(1).request.myIdea.isEmpty());
    }

    void routesAndCost_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("sources");
        QTest::addColumn<std::optional<qint64>>("balance");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("isShort");
        // Two sources times no accounts gives no routes, and a cost of 0 is covered even by a
        // balance of 0.
        QTest::newRow("nothing") << int(CopyMode::replicate) << 0 << 2 << std::optional<qint64>(0) << "开始生成 0 篇"
                                 << "10 词元/篇 · 余额 0 充足" << false;
        // An unknown balance shows a dash and is not reported as short, so a failed or pending
        // read does not look like a lack of funds.
        QTest::newRow("no source") << int(CopyMode::replicate) << 2 << 0 << std::optional<qint64>() << "开始生成 0 篇"
                                   << "10 词元/篇 · 余额 —" << false;
        // 2 accounts × 3 sources = 6 routes, each with 3 pieces, makes 18. At 10 per piece the
        // cost is 180, well within 2,000. The balance is shown with a thousands separator.
        QTest::newRow("2 x 3") << int(CopyMode::replicate) << 2 << 3 << std::optional<qint64>(2000) << "开始生成 18 篇"
                               << "10 词元/篇 · 余额 2,000 充足" << false;
        // Idea mode ignores the 9 sources: 4 routes × 3 pieces × 10 = 120. A balance equal to the
        // cost is enough.
        QTest::newRow("equality") << int(CopyMode::idea) << 4 << 9 << std::optional<qint64>(120) << "开始生成 12 篇"
                                  << "10 词元/篇 · 余额 120 充足" << false;
        // The same cost of 120 against 100 leaves 20 missing, the figure the note has to name.
        QTest::newRow("short") << int(CopyMode::random) << 4 << 0 << std::optional<qint64>(100) << "开始生成 12 篇"
                               << "10 词元/篇 · 余额 100 不够 · 还差 20" << true;
    }
    void routesAndCost()
    {
        QFETCH(int, mode);
        QFETCH(int, selected);
        QFETCH(int, sources);
        QFETCH(std::optional<qint64>, balance);
        QFETCH(QString, label);
        QFETCH(QString, note);
        QFETCH(bool, isShort);
        // The route count feeds both the button and the cost, so the number of pieces and the
        // price cannot drift apart.
        const qint64 routes = routeCount(CopyMode(mode), selected, sources);
        QCOMPARE(startButtonText(routes), label);
        QCOMPARE(costNoteText(costTotal(routes), balance), note);
        QCOMPARE(costShort(costTotal(routes), balance), isShort);
    }

    void personaLines()
    {
        // Account 1 has no persona mode and is left out of the counts. Mode 7 is counted under
        // 自己的人设, as shortPersonaLabel(7) below also reads it.
        const QList<TPAccount> accounts{account(1, std::nullopt), account(2, 2), account(3, 2), account(4, 7)};
        const QList<PersonaKindEntry> kinds = personaKindCounts(accounts);
        QCOMPARE(kinds.size(), 2);
        // 自己的人设 comes first although the accounts of mode 2 precede account 4 in the list. A kind
        // without accounts, such as the borrowed one here, gets no entry.
        QCOMPARE(kinds.at(0), (PersonaKindEntry{QStringLiteral("自己的人设"), 1, DSColor::successDeep()}));
        QCOMPARE(kinds.at(1), (PersonaKindEntry{QStringLiteral("对标的人设"), 2, DSColor::brandDeep()}));
        QVERIFY(personaKindCounts({}).isEmpty());

        // A blank source nickname drops the whole persona suffix, so no bare "@" is shown.
        QCOMPARE(ideaLine(QString(), 1, QStringLiteral(" ")), QStringLiteral("用统一想法"));
        QCOMPARE(ideaLine(QString(), 1, QStringLiteral("A")), QStringLiteral("用统一想法 · 以借的 @A 的人设写"));
        // An override of blanks and line breaks counts as none, and the nickname is trimmed before
        // display.
        QCOMPARE(ideaLine(QStringLiteral(" \n "), 2, QStringLiteral(" B ")), QStringLiteral("用统一想法 · 以对标 @B 的人设写"));
        // An account's own text replaces the line entirely, persona suffix included. It is trimmed
        // here for display, unlike in ideaJobs, where it is sent as typed.
        QCOMPARE(ideaLine(QStringLiteral("  A "), 2, QStringLiteral("B")), QStringLiteral("已单独写:A"));
        // Mode 0 is neither borrowed nor benchmark, so the nickname is ignored even though one is
        // given.
        QCOMPARE(ideaLine(QString(), 0, QStringLiteral("B")), QStringLiteral("用统一想法"));
        QCOMPARE(shortPersonaLabel(7).first, QStringLiteral("自己"));
        QCOMPARE(shortPersonaLabel(1), std::make_pair(QStringLiteral("借的"), DSColor::inkTertiary()));
    }

    void startPanelTexts()
    {
        TPAccount a = account(1);
        a.nickname = QStringLiteral("A");
        TPAccount b = account(2);
        b.nickname = QStringLiteral("B");
        QCOMPARE(blockedLineText({{a, BlockReason::expired}, {b, BlockReason::persona}}),
                 QStringLiteral("2 个号不可选:A(订阅到期) · B(人设未定)"));
        QCOMPARE(modeSummaryLabel(CopyMode::replicate, 2), QStringLiteral("2 条爆款 × 每号 3 篇"));
        // The count of 2 is ignored in idea mode, since sources play no part there.
        QCOMPARE(modeSummaryLabel(CopyMode::idea, 2), QStringLiteral("统一想法 × 每号 3 篇"));
        QCOMPARE(startFootnote(true, 2, 6), QStringLiteral("生成中 2/6 路 · 去「审核」看"));
        QCOMPARE(startFootnote(false, 2, 6), QStringLiteral("通常 5 分钟内 · 完成后进「审核」"));
        // With no source recognised the paste hint appears, whatever the number of selected
        // accounts.
        QCOMPARE(hitSummaryText(0, 2), QStringLiteral("粘贴抖音视频链接,一行一条,可粘多条"));
        QCOMPARE(hitSummaryText(1, 2), QStringLiteral("已识别 1 条爆款 · 每条给已选的 2 个号各写 3 篇备选"));
        QCOMPARE(ideaScopeText(0), QStringLiteral("统一想法 · 应用到全部 0 个号"));
        // The counter shows the real length past the limit instead of capping it at 200.
        QCOMPARE(ideaCounterText(QString(250, QLatin1Char('x'))), QStringLiteral("250 / 200"));
        QCOMPARE(overrideExpanderTitle(4, false), QStringLiteral("展开全部 4 个 ▾"));
        QCOMPARE(overrideExpanderTitle(4, true), QStringLiteral("收起 ▴"));
    }

    void againStartNames_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("who");
        QTest::newRow("one") << QStringList{QStringLiteral("A")} << QStringLiteral("「A」上一次");
        QTest::newRow("three") << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}
                               << QStringLiteral("「A」「B」「C」上一次");
        // Past three names the list stops and the total follows, so five accounts read as three
        // names plus 等 5 个号.
        QTest::newRow("five") << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                             QStringLiteral("D"), QStringLiteral("E")}
                              << QStringLiteral("「A」「B」「C」等 5 个号上一次");
    }

    // The confirmation before starting again names a few accounts, then how
    // many, warns of a second charge and points to the copy history.
    void againStartNames()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, who);
        const QString body = againStartBody(names);
        QVERIFY2(body.startsWith(who), qPrintable(body));
        // Holds for all rows: the five-name row is the one with a D, and there it must be folded
        // into the count.
        QVERIFY(!body.contains(QStringLiteral("「D」")));
        QVERIFY(body.contains(QStringLiteral("再扣一次词元")));
        QVERIFY(body.contains(QStringLiteral("「文案历史」")));
        QVERIFY(!againStartTitle().isEmpty());
        QCOMPARE(againStartOkText(), QStringLiteral("仍要生成"));
    }

    void notice_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("failed");
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<QString>("text");
        QTest::newRow("119 s") << true << 0 << 0 << qint64(119) << QString();
        QTest::newRow("120 s") << true << 0 << 0 << qint64(120)
                               << QStringLiteral("已经等了 2 分钟还没出第一篇,满 10 分钟还不出会自动判超时并告诉你。");
        // Minutes are rounded down: 179 / 60 gives 2, and 190 / 60 in the next row gives 3. The
        // waiting text first appears at 120 seconds.
        QTest::newRow("179 s") << true << 0 << 0 << qint64(179)
                               << QStringLiteral("已经等了 2 分钟还没出第一篇,满 10 分钟还不出会自动判超时并告诉你。");
        QTest::newRow("190 s") << true << 0 << 0 << qint64(190)
                               << QStringLiteral("已经等了 3 分钟还没出第一篇,满 10 分钟还不出会自动判超时并告诉你。");
        // One finished route ends the waiting text even after 300 seconds; in the next row one
        // failed route does the same.
        QTest::newRow("first result") << true << 1 << 0 << qint64(300) << QString();
        QTest::newRow("running with failures") << true << 0 << 1 << qint64(300) << QString();
        QTest::newRow("ended, failures") << false << 0 << 3 << qint64(0) << QStringLiteral("3 路没出稿:A、B");
        // The job list built in notice() holds failed jobs for this row too, so the failed count
        // passed in decides whether a line appears.
        QTest::newRow("ended, none failed") << false << 3 << 0 << qint64(0) << QString();
    }
    void notice()
    {
        QFETCH(bool, running);
        QFETCH(int, done);
        QFETCH(int, failed);
        QFETCH(qint64, elapsed);
        QFETCH(QString, text);
        QList<GenJob> jobs;
        // The repeated A checks that equal reasons are merged: three failures read as "A、B".
        for (const QString &reason : {QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("B")}) {
            GenJob j;
            j.tpaId = 1;
            j.status = GenJob::Status::failed;
            j.failReason = reason;
            jobs.append(j);
        }
        const auto line = noticeLine(jobs, running, done, failed, 2.0, 300, elapsed);
        QCOMPARE(line ? line->text : QString(), text);
        // None of these jobs has an unknown outcome, so all failures are open to a resend.
        if (line && !running)
            QCOMPARE(line->resendCount, failed);
    }

    void failedWithoutReasonsAndResendIds()
    {
        QList<GenJob> jobs;
        // Account 1 fails twice, so the resend list must name it once and keep the order of first
        // appearance: 1, 2.
        for (quint64 id : {quint64(1), quint64(2), quint64(1)}) {
            GenJob j;
            j.tpaId = id;
            j.status = GenJob::Status::failed;
            if (id == 2)
                j.failReason = QString();
            jobs.append(j);
        }
        GenJob ok;
        ok.tpaId = 3;
        ok.status = GenJob::Status::done;
        jobs.append(ok);
        QVERIFY(failedReasons(jobs).isEmpty());
        // Without any reason the text ends after the count, with no trailing colon.
        QCOMPARE(noticeLine(jobs, false, 1, 3, 2.0, 300, 0)->text, QStringLiteral("3 路没出稿"));
        QCOMPARE(failedAccountIds(jobs), (QList<quint64>{1, 2}));
        // A route whose start answer was lost may have been charged: it is
        // named but not offered for the one-click resend.
        GenJob lost;
        lost.tpaId = 4;
        lost.status = GenJob::Status::failed;
        lost.outcomeUnknown = true;
        lost.failReason = CopyBatchStore::lostStartText();
        jobs.append(lost);
        const std::optional<NoticeLine> line = noticeLine(jobs, false, 1, 4, 2.0, 300, 0);
        QVERIFY(line->text.startsWith(QStringLiteral("4 路没出稿:") + CopyBatchStore::lostStartText()));
        // Four routes failed, but the lost one is left out of the resend: 4 - 1 = 3. Account 4 is
        // missing from the id list below for the same reason.
        QCOMPARE(line->resendCount, 3);
        QCOMPARE(failedAccountIds(jobs), (QList<quint64>{1, 2}));
        // Drops the lost route again so that the list matches the failed count of 3 used below.
        jobs.removeLast();
        // A true first argument hides the notice despite three failures; the last check differs in
        // that argument alone and shows it.
        QVERIFY(!noticeShown(true, jobs, false, 3));
        QVERIFY(!noticeShown(false, {}, true, 0));
        QVERIFY(noticeShown(false, jobs, false, 3));
    }

    void reviewBadge()
    {
        QVERIFY(!reviewBadgeCount({}, true, 5));
        GenJob j;
        j.texts = {OralCopy(), OralCopy()};
        // With the flag false the badge adds up the texts of the jobs, 2 + 2 = 4, and ignores the
        // 9. With it true the given number is used, but an empty job list gives no badge at all,
        // as the first check shows.
        QCOMPARE(reviewBadgeCount({j, j}, false, 9), std::optional<qsizetype>(4));
        QCOMPARE(reviewBadgeCount({j}, true, 9), std::optional<qsizetype>(9));
    }
};

// The moc output included below is needed because the Q_OBJECT class is defined in this .cpp and
// not in a header. It has to come after the class, whose full definition it relies on.
TESSARAN_TEST_MAIN(TestCopyLaunchRules)
#include "tst_copylaunchrules.moc"

/*
 * Generates the scripted history and the copies from plain arithmetic on the ids passed in, and
 * narrows the rows with functions that return new lists. Rows are built afresh at each call, so a
 * caller may change what it gets without touching later answers. Filtering and paging are separate
 * steps that know nothing of each other; their order is the caller's choice and changes the
 * result.
 */
#include "scripted/MockCopywritingSamples.h"

#include "scripted/MockAccountsSamples.h"

#include <QStringList>

#include <algorithm>

namespace MockCopywritingSamples {

HistoryRow makeSampleHistoryRow(quint64 accountId, const QString &nickname, const QString &platformCode, int n)
{
    const QString number = QString::number(n);
    HistoryRow row;
    // Row 3 of account 2 gets id 203. The scheme holds while n stays below 100; from there on ids
    // would run into the next account's.
    row.id = accountId * 100 + quint64(n);
    row.title = nickname + QStringLiteral("·历史文案") + number;
    if (MockAccountsSamples::longTextsRun() && n == 1)
        row.title = MockAccountsSamples::longSampleTitle();
    row.text = QStringLiteral("「") + nickname + QStringLiteral("」历史第 ") + number
        + QStringLiteral(" 条文案正文示例,用来撑起卡片展示效果。这家店开在老巷子深处,招牌都褪色了,生意却好得排队。");
    row.type = n;
    if (n == 1)
        row.confirmedAt = QStringLiteral("2026-07-20T10:00:00+08:00");
    row.tpaId = accountId;
    row.nickname = nickname;
    row.usedTaskId = n == 2 ? accountId + 9000 : 0;
    row.hasVideo = n == 2 ? 1 : 0;
    row.platformCode = platformCode;
    // For rows 1 to 3 the sum gives the days 11 to 13, two digits without padding.
    row.createdAt = QStringLiteral("2026-07-") + QString::number(n + 10) + QStringLiteral("T09:00:00+08:00");
    if (n == 1)
        row.dedupKey = QStringLiteral("item:mock") + QString::number(accountId);
    else if (n == 2)
        row.dedupKey = QStringLiteral("inspire:mock") + QString::number(accountId);
    return row;
}

QList<HistoryRow> makeSampleHistoryRows(quint64 tpaId)
{
    struct Account
    {
        quint64 id;
        const char *platform;
    };
    static const Account accounts[] = {{1, "douyin"}, {2, "douyin"}, {3, "kuaishou"}};
    QList<HistoryRow> rows;
    for (const Account &account : accounts) {
        if (tpaId != 0 && tpaId != account.id)
            continue;
        for (int n = 1; n <= 3; ++n)
            rows.append(makeSampleHistoryRow(account.id, MockAccountsSamples::accountNickname(account.id),
                                             QString::fromLatin1(account.platform), n));
    }
    return rows;
}

QList<HistoryRow> filterHistoryRows(const QList<HistoryRow> &rows, const QList<qint64> &types, int hasVideo,
                                    const QString &title)
{
    QList<HistoryRow> kept;
    for (const HistoryRow &row : rows) {
        // The type is optional, so its presence has to be tested before it is dereferenced.
        if (!types.isEmpty() && (!row.type || !types.contains(*row.type)))
            continue;
        if (hasVideo == 2 && row.hasVideo != 1)
            continue;
        if (hasVideo == 1 && row.hasVideo != 0)
            continue;
        if (!title.isEmpty() && !row.title.value_or(QString()).contains(title, Qt::CaseSensitive))
            continue;
        kept.append(row);
    }
    return kept;
}

QList<HistoryRow> pageHistoryRows(const QList<HistoryRow> &rows, int index, int size)
{
    const qint64 pageSize = size < 1 ? 10 : std::min(size, 100);
    const qint64 pageIndex = std::max(index, 1);
    // Computed in qint64, so a huge index cannot overflow int. With nine rows and size 4, index 3
    // starts at 8 and yields the last row alone; index 4 starts at 12 and yields nothing.
    const qint64 start = (pageIndex - 1) * pageSize;
    if (start >= rows.size())
        return {};
    return rows.mid(start, pageSize);
}

QList<OralCopy> sampleCopies(quint64 s)
{
    static const char16_t *const titles[] = {u"人均25自助小火锅实测", u"毛肚自由的一天", u"挑刺失败现场"};
    static const char16_t *const texts[] = {
        u"都说人均25的自助小火锅是预制菜重灾区，我今天抱着挑刺的心态进来的。结果一进门就被现切牛肉的案板拽住了脚。",
        u"光毛肚我就拿了七次，服务员都开始记我脸了。人均25能不能吃出人均100的气势，看完这条你自己判断。",
        u"本来想拍个避雷视频，结果拍成了种草现场。锅底是牛油老灶，蘸碟自己调，最后我为我的傲慢买了三轮单。",
    };
    QList<OralCopy> copies;
    for (int i = 0; i < 3; ++i) {
        OralCopy copy;
        // s = 4 gives 41, 42 and 43. The last digit stays below 10, so different values of s never
        // share an id.
        copy.id = 10 * s + quint64(i + 1);
        copy.title = QString::fromUtf16(titles[i]);
        copy.text = QString::fromUtf16(texts[i]);
        copy.type = 1;
        copies.append(copy);
    }
    return copies;
}

const QStringList &refinePieces()
{
    // Static because callers hold the reference for long: runRefine iterates over it across
    // several suspensions.
    static const QStringList pieces{QStringLiteral("先夸你一句,这个角度确实抓人。"),
                                    QStringLiteral("改法:开头三秒直接放你说的重点,"),
                                    QStringLiteral("结尾补一句反问,勾住停留。")};
    return pieces;
}

} // namespace MockCopywritingSamples

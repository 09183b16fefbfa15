/*
 * Holds the state behind the trending square: accounts, tag filters, the paged card list, the
 * basket and the video being played. Filter changes update their members, signal, and end in
 * reload, which starts a new list; loadMore extends that list. Both feed answers through the
 * paging helpers, which drop known cards and skip past pages that add nothing. After a wait, a
 * coroutine checks its lifetime guard, and for lists also its ticket, before touching members, so
 * a late answer cannot overwrite newer state. Playback tries the card's own address first and
 * fetches a preview address otherwise.
 */
#include "square/SquareStore.h"

#include "client/APIClient.h"
#include "client/APIError.h"
#include "client/FetchAllPages.h"
#include "client/Spawn.h"
#include "square/SquareService.h"

#include <QMetaMethod>

#include <algorithm>
#include <utility>

namespace {

// What a setter hands back when nothing changed.
QCoro::Task<void> unchanged()
{
    co_return;
}

// The service calls of a live store. Free coroutines holding the service, so
// that a call outlives the store that started it safely.
QCoro::Task<QList<SquareTagGroup>> liveTags(std::shared_ptr<SquareService> service, CancelToken cancel)
{
    const QList<TagNode> roots = co_await service->fetchTags(cancel);
    co_return squareGroupsFromTags(roots);
}

// The window and board enums are sent by their numeric values, so renumbering either changes what
// is requested.
QCoro::Task<SquareCardPage> livePage(std::shared_ptr<SquareService> service, SquareQuery query, CancelToken cancel)
{
    const SquareVideoPage page =
        co_await service->fetchPage(qint64(query.window), query.page, query.pageSize, qint64(query.board),
                                    query.rootTag, query.subTags, query.keyword, query.withTotal, cancel);
    co_return SquareCardPage::fromVideoPage(page);
}

QCoro::Task<QString> livePreview(std::shared_ptr<SquareService> service, QString itemId, CancelToken cancel)
{
    QString address = co_await service->fetchPreviewURL(itemId, cancel);
    co_return address;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    // QChar::isSpace is also true for these characters, so the trimming below needs this test to
    // stop at them.
    return u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// White space other than line breaks trimmed from both ends.
QString trimSpacesKeepingBreaks(const QString &text)
{
    // Trimming stops at the first line break from either side: blank, line feed, blank, word
    // becomes line feed, blank, word. A name with an outer line break therefore does not equal a
    // label without one.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start).isSpace() && !isLineBreak(text.at(start)))
        ++start;
    while (end > start && text.at(end - 1).isSpace() && !isLineBreak(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

const QString kSeparator = QStringLiteral(" · ");

} // namespace

SquareStore::SquareStore(FetchTags fetchTags, FetchPage fetchPage, AccountTagIds accountTagIds,
                         FetchPreviewURL fetchPreviewURL, QObject *parent)
    : QObject(parent)
    , m_fetchTags(std::move(fetchTags))
    , m_fetchPage(std::move(fetchPage))
    , m_accountTagIds(std::move(accountTagIds))
    , m_fetchPreviewURL(std::move(fetchPreviewURL))
{
}

SquareStore::~SquareStore()
{
    // Suspended coroutines may resume after the store is gone. They hold guards from m_lifetime
    // and test them before using a member, so the lifetime has to end here.
    m_lifetime.end();
    m_listToken.cancel();
}

std::unique_ptr<SquareStore> SquareStore::live(QList<TPAccount> accounts, std::shared_ptr<SquareService> service)
{
    // These lambdas are plain functions that pass the service on by value. Were they coroutines
    // themselves, they would read the service from a closure that is destroyed with the store.
    auto store = std::make_unique<SquareStore>(
        [service](CancelToken cancel) { return liveTags(service, std::move(cancel)); },
        [service](SquareQuery query, CancelToken cancel) { return livePage(service, std::move(query), std::move(cancel)); },
        [](const TPAccount &) { return AccountTags{}; },
        [service](QString itemId, CancelToken cancel) { return livePreview(service, std::move(itemId), std::move(cancel)); });
    store->m_accounts = std::move(accounts);
    return store;
}

// ---- computed members ----

std::optional<TPAccount> SquareStore::selectedAccount() const
{
    // An id that is missing from the current account list gives no account, the same as no choice
    // at all.
    if (!m_accountId)
        return std::nullopt;
    for (const TPAccount &account : m_accounts) {
        if (account.id == *m_accountId)
            return account;
    }
    return std::nullopt;
}

QString SquareStore::accountLabel() const
{
    const auto account = selectedAccount();
    if (!account)
        return QStringLiteral("选择创作账号");
    if (!account->nickname.isEmpty())
        return account->nickname;
    // An account without a nickname is shown by its number, so id 42 reads 账号42.
    return QStringLiteral("账号") + QString::number(account->id);
}

// The pointer leads into m_groups and is valid only until that list changes. Use it at once and do
// not keep it across a co_await.
const SquareTagGroup *SquareStore::selectedGroup() const
{
    if (!m_rootId)
        return nullptr;
    for (const SquareTagGroup &group : m_groups) {
        if (group.id == *m_rootId)
            return &group;
    }
    return nullptr;
}

bool SquareStore::offersCreateAccount() const
{
    // The offer depends on someone listening: without a slot connected to createAccountRequested
    // this is false. The check sits inside the class because QObject::isSignalConnected is
    // protected.
    return isSignalConnected(QMetaMethod::fromSignal(&SquareStore::createAccountRequested));
}

void SquareStore::requestCreateAccount()
{
    Q_EMIT createAccountRequested();
}

bool SquareStore::hasSubTags() const
{
    const SquareTagGroup *group = selectedGroup();
    return group && !group->children.isEmpty();
}

QList<SquareTagGroup> SquareStore::visibleGroups() const
{
    // Up to seven groups are shown whole; from eight on, only the first seven. A selected group
    // outside those takes the last place, so with nine groups and the ninth selected the row holds
    // groups 1 to 6 and 9.
    QList<SquareTagGroup> row = m_groups.size() >= 8 ? m_groups.first(7) : m_groups;
    const SquareTagGroup *selected = selectedGroup();
    if (selected) {
        const bool shown = std::any_of(row.cbegin(), row.cend(),
                                       [selected](const SquareTagGroup &g) { return g.id == selected->id; });
        if (!shown) {
            if (row.isEmpty())
                row.append(*selected);
            else
                row.last() = *selected;
        }
    }
    return row;
}

QList<SquareTagGroup> SquareStore::moreGroups() const
{
    // Built as the complement of visibleGroups, so a group pushed out of the row by the selected
    // one turns up here. With nine groups and the ninth selected, this gives 7 and 8.
    QSet<qint64> shown;
    for (const SquareTagGroup &group : visibleGroups())
        shown.insert(group.id);
    QList<SquareTagGroup> out;
    for (const SquareTagGroup &group : m_groups) {
        if (!shown.contains(group.id))
            out.append(group);
    }
    return out;
}

QList<SquareTagChip> SquareStore::visibleChips() const
{
    const SquareTagGroup *group = selectedGroup();
    if (!group)
        return {};
    QList<SquareTagChip> chosen;
    QList<SquareTagChip> others;
    for (const SquareTagChip &chip : group->children)
        (m_subIds.contains(chip.id) ? chosen : others).append(chip);
    // The stable sort keeps chips of equal count in the order of the group.
    std::stable_sort(others.begin(), others.end(),
                     [](const SquareTagChip &a, const SquareTagChip &b) { return a.count > b.count; });
    // Chosen chips are all shown, even beyond seven, and the others fill what is left: two chosen
    // leave room for the five others with the highest counts. The lower bound of 0 matters because
    // nine chosen would give -2, which is no valid length for first().
    const qsizetype room = std::max<qsizetype>(0, 7 - chosen.size());
    chosen.append(others.first(std::min(room, others.size())));
    return chosen;
}

QString SquareStore::countText(qint64 n)
{
    // 99 is shown as is, 100 becomes 99+.
    return n >= 100 ? QStringLiteral("99+") : QString::number(n);
}

QString SquareStore::subHint() const
{
    const QString tail = QStringLiteral("点即生效，再点取消");
    if (m_subIds.isEmpty())
        return tail;
    return QStringLiteral("已选 ") + countText(m_subIds.size()) + QStringLiteral(" 个二级") + kSeparator + tail;
}

QString SquareStore::totalText(qint64 n, bool exact)
{
    // An exact 9999 stays plain and 10000 becomes 9999+. An inexact 120 becomes 120+, while the
    // capped text already ends in a plus and gets no second one.
    QString text = n < 10000 ? QString::number(n) : QStringLiteral("9999+");
    if (!exact && !text.endsWith(u'+'))
        text += u'+';
    return text + QStringLiteral(" 条");
}

QString SquareStore::searchSummary() const
{
    const QString head = QStringLiteral("搜「") + m_keyword + QStringLiteral("」");
    if (!m_searchTotal)
        return head;
    // When scanExhausted is present it decides alone: a finished scan makes the total exact even
    // if its kind is "scanned". When it is absent, the total counts as exact unless the kind is
    // "scanned", so a missing kind means exact.
    const bool exact = m_scanExhausted ? *m_scanExhausted : m_totalKind != QStringLiteral("scanned");
    return head + QStringLiteral("· ") + totalText(*m_searchTotal, exact);
}

// The order of the checks is the priority of the reasons: a missing account hides all others, and
// a keyword outranks tags and filters.
SquareEmpty SquareStore::emptyReason() const
{
    if (m_accounts.isEmpty())
        return SquareEmpty::noAccount();
    if (!m_keyword.isEmpty())
        return SquareEmpty::search(m_keyword);
    const SquareTagGroup *group = selectedGroup();
    if (group && !m_subIds.isEmpty()) {
        QStringList labels;
        for (const SquareTagChip &chip : group->children) {
            if (m_subIds.contains(chip.id))
                labels.append(chip.label);
        }
        // Chosen ids that match no chip of the group give no labels, and the reason falls through
        // to the window and board checks.
        if (!labels.isEmpty())
            return SquareEmpty::subCombo(group->label, labels.join(QStringLiteral("、")));
    }
    if (m_window == SquareWindow::day3)
        return SquareEmpty::category(group != nullptr);
    return SquareEmpty::filter(squareBoardLabel(m_board), squareWindowLabel(m_window));
}

bool SquareStore::showsSkeleton() const
{
    // The skeleton covers the time before the first outcome and later loads with an empty list. A
    // reload over existing cards leaves them in view.
    return !m_loaded || (m_loading && m_cards.isEmpty());
}

QString SquareStore::basketCountText() const
{
    return QStringLiteral("已选 ") + countText(m_basket.size());
}

QString SquareStore::basketSummaryText() const
{
    return basketCountText() + QStringLiteral(" 条爆款");
}

bool SquareStore::isInBasket(const QString &itemId) const
{
    return std::any_of(m_basket.cbegin(), m_basket.cend(),
                       [&itemId](const SquareBasketItem &item) { return item.itemId == itemId; });
}

QString SquareStore::loadMoreText() const
{
    // The comparison is true only for a present false; an unset scanExhausted gives the ordinary
    // text.
    if (!m_keyword.isEmpty() && m_scanExhausted == false)
        return QStringLiteral("继续下滑搜索更多");
    return QStringLiteral("滚到底自动加载中") + kSeparator + QStringLiteral("已加载 ") + QString::number(m_cards.size())
        + QStringLiteral(" 条");
}

QString SquareStore::endText() const
{
    return QStringLiteral("已加载 ") + QString::number(m_cards.size()) + QStringLiteral(" 条") + kSeparator
        + QStringLiteral("到底了");
}

SquareQuery SquareStore::buildQuery(qint64 page) const
{
    SquareQuery query;
    // An unset root is sent as 0, which asks for all root tags.
    query.rootTag = m_rootId.value_or(0);
    query.subTags = QList<qint64>(m_subIds.cbegin(), m_subIds.cend());
    // A hash set has no fixed order, so sorting makes the same selection always produce the same
    // query.
    std::sort(query.subTags.begin(), query.subTags.end());
    query.board = m_board;
    query.window = m_window;
    query.page = page;
    query.pageSize = kPageSize;
    query.keyword = m_keyword;
    query.withTotal = true;
    return query;
}

QString SquareStore::pageErrorText(const std::exception_ptr &error, bool searching)
{
    return APIClient::errorMessage(error, searching ? QStringLiteral("这一页没搜出来，网络好像不太稳")
                                                    : QStringLiteral("这一页没加载出来，网络好像不太稳"));
}

// ---- paging ----

void SquareStore::updateHasMore(const SquareCardPage &answer)
{
    // Reads m_page and m_loadedRows, so both must already include this answer. An unfinished scan
    // means more even after an empty page. Without a total, or with a "scanned" total and no word
    // on the scan, only a full page suggests another. Otherwise the rows received are compared
    // with the total: 40 of 45 goes on, 45 of 45 stops.
    const qint64 n = answer.cards.size();
    // A page longer than asked, or the last page allowed, ends the list.
    if (n > kPageSize || m_page >= kMaxPages)
        m_hasMore = false;
    else if (answer.scanExhausted == false)
        m_hasMore = true;
    else if (n == 0)
        m_hasMore = false;
    else if (!answer.total)
        m_hasMore = n >= kPageSize;
    else if (!answer.scanExhausted && answer.totalKind == QStringLiteral("scanned"))
        m_hasMore = n >= kPageSize;
    else
        m_hasMore = m_loadedRows < *answer.total;
}

// Appends one further page and returns how many cards were new, which lets callers recognise a
// page that added nothing. The page is first limited to the size that was asked for.
qint64 SquareStore::applyPage(const SquareCardPage &answer)
{
    const QList<SquareCard> kept = boundPage(answer.cards, int(kPageSize)).items;
    QList<SquareCard> fresh;
    for (const SquareCard &card : kept) {
        if (!m_cardIds.contains(card.itemId))
            fresh.append(card);
    }
    for (const SquareCard &card : fresh)
        m_cardIds.insert(card.itemId);
    m_cards.append(fresh);
    // Counts the kept rows including those already listed, since the total is compared with rows
    // received. A page of five cards with two known ones adds 5 here but only three to m_cards.
    m_loadedRows += kept.size();
    m_totalKind = answer.totalKind;
    m_scanExhausted = answer.scanExhausted;
    updateHasMore(answer);
    // A later page without a total keeps the number from an earlier one, whereas kind and scan
    // state always follow the latest answer.
    if (answer.total && !m_keyword.isEmpty())
        m_searchTotal = answer.total;
    if (!fresh.isEmpty())
        Q_EMIT cardsChanged();
    Q_EMIT filtersChanged();
    Q_EMIT stateChanged();
    return fresh.size();
}

// Fetches on while pages bring no new card, so the list does not stall on an empty or repeated
// page. It stops at the first new card, at kMaxBarrenPages fruitless pages in a row, when nothing
// more is expected, or when the answer has neither a total nor a scan state. False means the store
// is gone or a newer list has started, and the caller must then leave the members alone. Fetch
// errors pass through to the caller.
QCoro::Task<bool> SquareStore::continueScan(Lifetime::Guard alive, NewestWins::Ticket ticket, CancelToken token,
                                            SquareCardPage last, int barren)
{
    while (barren > 0 && barren < kMaxBarrenPages && m_hasMore && (last.total || last.scanExhausted)) {
        const qint64 next = m_page + 1;
        const SquareQuery query = buildQuery(next);
        last = co_await m_fetchPage(query, token);
        if (!alive || !m_listOrder.isNewest(ticket))
            co_return false;
        // The page number moves on only after an answer has been accepted, so a failed request
        // leaves it on the last page applied and a retry asks for the missing page again.
        m_page = next;
        barren = applyPage(last) > 0 ? 0 : barren + 1;
    }
    co_return true;
}

QCoro::Task<void> SquareStore::reload()
{
    const auto alive = m_lifetime.guard();
    // The new ticket is taken before the old token is cancelled, so an older call that resumes
    // because of the cancel already finds itself superseded.
    const NewestWins::Ticket ticket = m_listOrder.start();
    // The older list's requests (first page, continuation, further pages) end here.
    m_listToken.cancel();
    // The previous list's link is taken off the lifetime token first; otherwise every reload would
    // leave another callback on it. The new link ends this list's requests when the lifetime token
    // is cancelled.
    m_lifetime.token().removeOnCancel(m_listLink);
    const CancelToken token;
    m_listToken = token;
    m_listLink = m_lifetime.token().onCancel([token] { token.cancel(); });

    m_page = 1;
    m_loading = true;
    m_errorMsg.reset();
    m_loadMoreFailed = false;
    // A superseded loadMore returns without clearing its own flag, so it has to be cleared here or
    // further loading would stay blocked.
    m_loadingMore = false;
    Q_EMIT stateChanged();

    std::exception_ptr failure;
    try {
        const SquareQuery query = buildQuery(1);
        const SquareCardPage answer = co_await m_fetchPage(query, token);
        // Returning with m_loading still set is right for a superseded call, because the flag now
        // belongs to the newer reload.
        if (!alive || !m_listOrder.isNewest(ticket))
            co_return;
        m_cards = boundPage(answer.cards, int(kPageSize)).items;
        m_cardIds.clear();
        for (const SquareCard &card : m_cards)
            m_cardIds.insert(card.itemId);
        m_loadedRows = m_cards.size();
        m_searchTotal = m_keyword.isEmpty() ? std::nullopt : answer.total;
        m_totalKind = answer.totalKind;
        m_scanExhausted = answer.scanExhausted;
        updateHasMore(answer);
        Q_EMIT cardsChanged();
        Q_EMIT filtersChanged();
        Q_EMIT stateChanged();
        // An empty first page counts as the first fruitless one. m_loading stays set during the
        // continuation, which keeps loadMore from asking for the same pages.
        const bool current = co_await continueScan(alive, ticket, token, answer, answer.cards.isEmpty() ? 1 : 0);
        if (!current)
            co_return;
        m_loading = false;
        m_loaded = true;
        Q_EMIT stateChanged();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive || !m_listOrder.isNewest(ticket) || isCancellation(failure))
        co_return;
    // Old cards would not match the filters now selected, so a failed reload empties the list and
    // stops paging before it shows the error.
    m_cards.clear();
    m_cardIds.clear();
    m_loadedRows = 0;
    m_hasMore = false;
    m_searchTotal.reset();
    m_totalKind.reset();
    m_scanExhausted.reset();
    m_errorMsg = pageErrorText(failure, !m_keyword.isEmpty());
    m_loading = false;
    m_loaded = true;
    Q_EMIT cardsChanged();
    Q_EMIT filtersChanged();
    Q_EMIT stateChanged();
}

QCoro::Task<void> SquareStore::loadMore()
{
    // One request at a time: a second scroll event, or one during a reload, does nothing.
    if (!m_hasMore || m_loading || m_loadingMore)
        co_return;
    const auto alive = m_lifetime.guard();
    // Takes the current ticket instead of starting a new one, because this call extends the list
    // and must not supersede it. It shares that list's token as well, so the next reload cancels
    // it.
    const NewestWins::Ticket ticket = m_listOrder.newest();
    const CancelToken token = m_listToken;
    m_loadingMore = true;
    m_loadMoreFailed = false;
    Q_EMIT stateChanged();

    std::exception_ptr failure;
    try {
        const qint64 next = m_page + 1;
        const SquareQuery query = buildQuery(next);
        const SquareCardPage answer = co_await m_fetchPage(query, token);
        if (!alive || !m_listOrder.isNewest(ticket))
            co_return;
        m_page = next;
        const qint64 added = applyPage(answer);
        const bool current = co_await continueScan(alive, ticket, token, answer, added > 0 ? 0 : 1);
        if (!current)
            co_return;
        m_loadingMore = false;
        Q_EMIT stateChanged();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive || !m_listOrder.isNewest(ticket) || isCancellation(failure))
        co_return;
    // Unlike in reload, the cards already loaded stay and only the flag for the failed page is
    // raised.
    m_loadingMore = false;
    m_loadMoreFailed = true;
    Q_EMIT stateChanged();
}

QCoro::Task<void> SquareStore::retryLoadMore()
{
    // Works only after a failed page, so repeated clicks on retry start one request.
    if (!m_loadMoreFailed)
        co_return;
    m_loadMoreFailed = false;
    Q_EMIT stateChanged();
    co_await loadMore();
}

// ---- boot, account and filters ----

QCoro::Task<void> SquareStore::boot(QList<TPAccount> accounts)
{
    const auto alive = m_lifetime.guard();
    m_accounts = accounts;
    Q_EMIT accountsChanged();
    // A repeated boot does not fetch the tags again. It only picks the first account, and reloads,
    // if none was chosen so far and the new list has one.
    if (m_booted) {
        if (m_accountId || m_accounts.isEmpty())
            co_return;
        m_accountId = m_accounts.first().id;
        Q_EMIT accountsChanged();
        applyAccountTag();
        co_await reload();
        co_return;
    }
    m_booted = true;
    if (!m_accountId && !m_accounts.isEmpty()) {
        m_accountId = m_accounts.first().id;
        Q_EMIT accountsChanged();
    }
    m_loading = true;
    Q_EMIT stateChanged();
    std::exception_ptr failure;
    try {
        const CancelToken token = m_lifetime.token();
        const QList<SquareTagGroup> groups = co_await m_fetchTags(token);
        if (!alive)
            co_return;
        m_groups = groups;
        m_tagsLoaded = true;
        Q_EMIT tagsChanged();
        // The account's tag is looked up in m_groups, so the groups have to be stored first, and
        // the first page is requested only after the filter is set.
        applyAccountTag();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive || isCancellation(failure))
        co_return;
    if (failure) {
        m_errorMsg = pageErrorText(failure, false);
        m_loading = false;
        m_loaded = true;
        Q_EMIT stateChanged();
        co_return;
    }
    co_await reload();
}

// Sets the root and sub tag that fit the selected account, without reloading. A known parent
// without a child id selects the whole group. Otherwise the child id is searched in all groups,
// then the known parent's first chip is taken, and with no known parent the account's child tag
// name is compared with the labels. If nothing fits, all filters are cleared.
void SquareStore::applyAccountTag()
{
    const auto account = selectedAccount();
    if (!account)
        return;
    const AccountTags tags = m_accountTagIds(*account);
    const auto groupWith = [this](qint64 id) -> const SquareTagGroup * {
        for (const SquareTagGroup &group : m_groups) {
            if (group.id == id)
                return &group;
        }
        return nullptr;
    };
    const SquareTagGroup *parentGroup = tags.parent ? groupWith(*tags.parent) : nullptr;
    if (!tags.child && parentGroup) {
        m_rootId = *tags.parent;
        m_subIds.clear();
        Q_EMIT tagsChanged();
        return;
    }
    std::optional<SquareTagChip> chip;
    if (tags.child) {
        for (const SquareTagGroup &group : m_groups) {
            for (const SquareTagChip &c : group.children) {
                // The test on chip makes the first match win, although the loops run to the end.
                if (!chip && c.id == *tags.child)
                    chip = c;
            }
        }
    }
    if (!chip) {
        if (parentGroup) {
            if (!parentGroup->children.isEmpty())
                chip = parentGroup->children.first();
        } else {
            const QString name = trimSpacesKeepingBreaks(account->childTagName.value_or(QString()));
            for (const SquareTagGroup &group : m_groups) {
                for (const SquareTagChip &c : group.children) {
                    if (!chip && !name.isEmpty() && c.label == name)
                        chip = c;
                }
            }
        }
    }
    if (chip) {
        // The root comes from the chip itself, so it can differ from the parent id given for the
        // account.
        m_rootId = chip->parentValue;
        m_subIds = {chip->id};
    } else {
        m_rootId.reset();
        m_subIds.clear();
    }
    Q_EMIT tagsChanged();
}

QCoro::Task<void> SquareStore::selectAccount(quint64 id)
{
    if (m_accountId == id)
        co_return;
    m_accountId = id;
    Q_EMIT accountsChanged();
    applyAccountTag();
    co_await reload();
}

QCoro::Task<void> SquareStore::selectRoot(std::optional<qint64> id)
{
    if (m_rootId == id)
        co_return;
    m_rootId = id;
    // Sub tags belong to one root, so a change of root drops them.
    m_subIds.clear();
    Q_EMIT tagsChanged();
    co_await reload();
}

QCoro::Task<void> SquareStore::toggleSub(qint64 id)
{
    // remove() reports whether the id was there, so one call serves as both test and removal; two
    // clicks on the same chip restore the selection.
    if (!m_subIds.remove(id))
        m_subIds.insert(id);
    Q_EMIT tagsChanged();
    co_await reload();
}

QCoro::Task<void> SquareStore::clearSubs()
{
    if (m_subIds.isEmpty())
        co_return;
    m_subIds.clear();
    Q_EMIT tagsChanged();
    co_await reload();
}

QCoro::Task<void> SquareStore::search(QString text)
{
    const QString word = squareKeyword(text);
    if (word.isEmpty()) {
        co_await clearSearch();
        co_return;
    }
    // Only the first search saves the selection. A second search in a row would otherwise save the
    // tags already cleared by the first, and clearSearch could not bring back the earlier ones.
    if (!m_preSearch)
        m_preSearch = Selection{m_rootId, m_subIds};
    m_keyword = word;
    m_rootId.reset();
    m_subIds.clear();
    Q_EMIT filtersChanged();
    Q_EMIT tagsChanged();
    co_await reload();
}

QCoro::Task<void> SquareStore::clearSearch()
{
    if (m_keyword.isEmpty() && !m_preSearch)
        co_return;
    m_keyword.clear();
    m_searchTotal.reset();
    // The saved selection replaces the current one, including a root or sub tag picked while the
    // search was active.
    if (m_preSearch) {
        m_rootId = m_preSearch->root;
        m_subIds = m_preSearch->subs;
        m_preSearch.reset();
        Q_EMIT tagsChanged();
    }
    co_await refilter();
}

// A filter set to the value it has reloads nothing.
QCoro::Task<void> SquareStore::setBoard(SquareBoard board)
{
    // exchange stores the new value and returns the old, so the member is already up to date when
    // refilter builds its query.
    return std::exchange(m_board, board) == board ? unchanged() : refilter();
}

QCoro::Task<void> SquareStore::setWindow(SquareWindow window)
{
    return std::exchange(m_window, window) == window ? unchanged() : refilter();
}

QCoro::Task<void> SquareStore::refilter()
{
    Q_EMIT filtersChanged();
    co_await reload();
}

// ---- basket and playback ----

void SquareStore::toggleBasket(const SquareBasketItem &item)
{
    // Entries are matched by itemId alone, so an item whose other fields have changed still
    // removes the stored one.
    const auto it = std::find_if(m_basket.begin(), m_basket.end(),
                                 [&item](const SquareBasketItem &b) { return b.itemId == item.itemId; });
    if (it != m_basket.end())
        m_basket.erase(it);
    else
        m_basket.append(item);
    Q_EMIT basketChanged();
}

void SquareStore::clearBasket()
{
    if (m_basket.isEmpty())
        return;
    m_basket.clear();
    Q_EMIT basketChanged();
}

std::optional<VideoPlayTarget> SquareStore::playTarget(const SquareCard &card, const QString &id,
                                                       const QString &address) const
{
    std::optional<VideoPlayTarget> target = makeVideoPlayTarget(id, card.title, card.author, address);
    // The override replaces only the address of an existing target. A card that yields no target
    // still goes through the preview request.
    if (target && playOverrideURL)
        target->url = *playOverrideURL;
    return target;
}

void SquareStore::play(const SquareCard &card)
{
    // While a preview is being fetched, further play requests are ignored, so its result cannot
    // land on another card.
    if (m_previewingItemId)
        return;
    m_playFailedLine.reset();
    // Playing a card anew gives it a fresh recovery attempt.
    m_recoveredItemIds.remove(card.itemId);
    m_playingCard = card;
    if (auto target = playTarget(card, QStringLiteral("square-") + card.itemId, card.itemUrl)) {
        m_playing = std::move(target);
        Q_EMIT playbackChanged();
        return;
    }
    fetchPreview(card, false);
}

void SquareStore::fetchPreview(const SquareCard &card, bool afterFailure)
{
    m_previewingItemId = card.itemId;
    m_playFailedLine.reset();
    Q_EMIT playbackChanged();
    spawn(doFetchPreview(card, afterFailure), "SquareStore.fetchPreview");
}

// The card is taken by value because the coroutine runs on after its caller has returned, when a
// reference might no longer be valid.
QCoro::Task<void> SquareStore::doFetchPreview(SquareCard card, bool afterFailure)
{
    const auto alive = m_lifetime.guard();
    std::exception_ptr failure;
    QString address;
    try {
        const CancelToken token = m_lifetime.token();
        const QString itemId = card.itemId;
        address = co_await m_fetchPreviewURL(itemId, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive || isCancellation(failure))
        co_return;
    std::optional<VideoPlayTarget> target;
    if (!failure)
        target = playTarget(card, QStringLiteral("square-preview-") + card.itemId, address);
    // After a playback failure the old target is cleared and signalled first, so listeners see an
    // empty state between the two targets even if the address is the same. m_previewingItemId is
    // still set then, which turns away play and recoverPlayback calls made from that signal.
    if (afterFailure) {
        m_playing.reset();
        Q_EMIT playbackChanged();
    }
    if (target)
        m_playing = std::move(target);
    else if (failure)
        m_playFailedLine = pageErrorText(failure, !m_keyword.isEmpty());
    else
        m_playFailedLine = QStringLiteral("视频源暂不可用");
    m_previewingItemId.reset();
    Q_EMIT playbackChanged();
}

void SquareStore::recoverPlayback()
{
    if (!m_playingCard || m_previewingItemId || m_recoveredItemIds.contains(m_playingCard->itemId))
        return;
    // Marked before the fetch, so each play of an item gets one recovery: if the fetched address
    // fails too, the next call returns at the check above.
    m_recoveredItemIds.insert(m_playingCard->itemId);
    fetchPreview(*m_playingCard, true);
}

void SquareStore::clearPlaying()
{
    if (!m_playing)
        return;
    m_playing.reset();
    Q_EMIT playbackChanged();
}

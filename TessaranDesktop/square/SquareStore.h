#pragma once

#include "accounts/TPAccount.h"
#include "board/VideoPlayTarget.h"
#include "client/CancelToken.h"
#include "client/Lifetime.h"
#include "client/NewestWins.h"
#include "square/SquareModel.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SquareService;

// Everything the trending square shows and does: the account it works for,
// the tag tree and the chosen root and sub tags, the billboard kind and time
// window, the keyword search, the loaded cards with their paging, the basket
// and the preview playback of one card. Main thread only; it lives for the
// signed-in period.
//
// The asynchronous operations return tasks that never throw; a view starts
// them with spawn() and keeps no handle. The newest reload wins: each reload
// has its own token (ended with the store too) and generation; starting one
// cancels the older one's requests and any further-page load of the old list,
// and an older generation publishes nothing. Cancellation publishes nothing.
class SquareStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SquareStore)

public:
    static constexpr qint64 kPageSize = 20;
    // The list reads at most this many pages (5,000 cards kept, what the
    // painted grid still scrolls smoothly); a page keeps at most kPageSize
    // cards, and one longer than asked is the last.
    static constexpr qint64 kMaxPages = 250;
    // A run of the scan continuation (first page or further pages) stops
    // after this many consecutive pages that added no card; hasMore stays.
    static constexpr int kMaxBarrenPages = 10;

    struct AccountTags
    {
        std::optional<qint64> parent;
        std::optional<qint64> child;
    };
    struct Selection
    {
        std::optional<qint64> root;
        QSet<qint64> subs;
    };

    using FetchTags = std::function<QCoro::Task<QList<SquareTagGroup>>(CancelToken)>;
    using FetchPage = std::function<QCoro::Task<SquareCardPage>(SquareQuery, CancelToken)>;
    using AccountTagIds = std::function<AccountTags(const TPAccount &)>;
    using FetchPreviewURL = std::function<QCoro::Task<QString>(QString, CancelToken)>;

    SquareStore(FetchTags fetchTags, FetchPage fetchPage, AccountTagIds accountTagIds, FetchPreviewURL fetchPreviewURL,
                QObject *parent = nullptr);
    ~SquareStore() override;

    // A store over a service: tags mapped to groups, pages to card pages,
    // no explicit account tags (an account's tag is found by its
    // childTagName); then accounts set.
    static std::unique_ptr<SquareStore> live(QList<TPAccount> accounts, std::shared_ptr<SquareService> service);

    // Published state.
    const QList<TPAccount> &accounts() const { return m_accounts; }
    std::optional<quint64> accountId() const { return m_accountId; }
    const QList<SquareTagGroup> &groups() const { return m_groups; }
    std::optional<qint64> rootId() const { return m_rootId; }
    const QSet<qint64> &subIds() const { return m_subIds; }
    const QString &keyword() const { return m_keyword; }
    std::optional<qint64> searchTotal() const { return m_searchTotal; }
    std::optional<QString> totalKind() const { return m_totalKind; }
    std::optional<bool> scanExhausted() const { return m_scanExhausted; }
    SquareBoard board() const { return m_board; }
    SquareWindow window() const { return m_window; }
    const QList<SquareCard> &cards() const { return m_cards; }
    const QList<SquareBasketItem> &basket() const { return m_basket; }
    bool loading() const { return m_loading; }
    bool loaded() const { return m_loaded; }
    bool loadingMore() const { return m_loadingMore; }
    bool hasMore() const { return m_hasMore; }
    bool loadMoreFailed() const { return m_loadMoreFailed; }
    std::optional<QString> errorMsg() const { return m_errorMsg; }
    const std::optional<VideoPlayTarget> &playing() const { return m_playing; }
    std::optional<QString> previewingItemId() const { return m_previewingItemId; }
    std::optional<QString> playFailedLine() const { return m_playFailedLine; }

    // Plain state.
    const std::optional<Selection> &preSearch() const { return m_preSearch; }
    const std::optional<SquareCard> &playingCard() const { return m_playingCard; }
    const QSet<QString> &recoveredItemIds() const { return m_recoveredItemIds; }
    qint64 page() const { return m_page; }
    qint64 loadedRows() const { return m_loadedRows; }
    bool tagsLoaded() const { return m_tagsLoaded; }
    bool booted() const { return m_booted; }
    // Whether someone takes createAccountRequested (the empty square then
    // offers "去创建账号"), and asking it.
    bool offersCreateAccount() const;
    void requestCreateAccount();
    // The address every target plays instead of the video's own (the
    // player's test address by default; none in normal runs).
    std::optional<QUrl> playOverrideURL = blackHoleVideoURL();

    // Computed on every read.
    std::optional<TPAccount> selectedAccount() const;
    QString accountLabel() const;
    const SquareTagGroup *selectedGroup() const;
    bool hasSubTags() const;
    QList<SquareTagGroup> visibleGroups() const;
    QList<SquareTagGroup> moreGroups() const;
    QList<SquareTagChip> visibleChips() const;
    QString subHint() const;
    QString searchSummary() const;
    SquareEmpty emptyReason() const;
    bool showsSkeleton() const;
    QString basketCountText() const;
    QString basketSummaryText() const;
    bool isInBasket(const QString &itemId) const;
    QString loadMoreText() const;
    QString endText() const;
    // The same members under the names the square's grid and basket use.
    bool showsLoading() const { return showsSkeleton(); }
    bool isPicked(const QString &itemId) const { return isInBasket(itemId); }
    std::optional<TPAccount> currentAccount() const { return selectedAccount(); }

    // The query of a page of the current list (sub tags ascending, 20 a page,
    // always with the total).
    SquareQuery buildQuery(qint64 page) const;

    // Asynchronous operations (never throw).
    QCoro::Task<void> boot(QList<TPAccount> accounts);
    QCoro::Task<void> reload();
    QCoro::Task<void> loadMore();
    QCoro::Task<void> retryLoadMore();
    QCoro::Task<void> selectAccount(quint64 id);
    QCoro::Task<void> selectRoot(std::optional<qint64> id);
    QCoro::Task<void> toggleSub(qint64 id);
    QCoro::Task<void> clearSubs();
    QCoro::Task<void> search(QString text);
    QCoro::Task<void> clearSearch();
    QCoro::Task<void> setBoard(SquareBoard board);
    QCoro::Task<void> setWindow(SquareWindow window);

    // Immediate operations.
    void toggleBasket(const SquareBasketItem &item);
    void togglePick(const SquareCard &card) { toggleBasket(SquareBasketItem{card.itemId, card.title}); }
    void clearBasket();
    void play(const SquareCard &card);
    // Starts a preview fetch (on the store's token); not kept by the caller.
    void fetchPreview(const SquareCard &card, bool afterFailure);
    // The player failed on the current card: fetch its preview once per play.
    void recoverPlayback();
    // The player sheet closed.
    void clearPlaying();

    // Texts.
    static QString pageErrorText(const std::exception_ptr &error, bool searching);
    static QString totalText(qint64 n, bool exact);
    static QString countText(qint64 n); // "99+" from 100 on

Q_SIGNALS:
    void accountsChanged();   // accounts, accountId
    void tagsChanged();       // groups, rootId, subIds
    void filtersChanged();    // keyword, searchTotal, totalKind, scanExhausted, board, window
    void cardsChanged();      // cards
    void stateChanged();      // loading, loaded, loadingMore, hasMore, loadMoreFailed, errorMsg
    void basketChanged();     // basket
    void playbackChanged();   // playing, previewingItemId, playFailedLine
    // The empty square's "去创建账号": the way to the accounts section.
    void createAccountRequested();

private:
    // Tells a filter changed and reloads the first page.
    QCoro::Task<void> refilter();
    QCoro::Task<void> doFetchPreview(SquareCard card, bool afterFailure);
    // Fetches further pages while the last one added no card (barren counts
    // the pages of this run that added none so far). Sets m_page as answers
    // are applied. Throws the request's error.
    QCoro::Task<bool> continueScan(Lifetime::Guard alive, NewestWins::Ticket ticket, CancelToken token,
                                   SquareCardPage last, int barren);
    qint64 applyPage(const SquareCardPage &answer);
    void updateHasMore(const SquareCardPage &answer);
    bool shouldContinue(const SquareCardPage &last, qint64 added) const;
    void applyAccountTag();
    bool isCurrent(const Lifetime::Guard &alive, NewestWins::Ticket ticket) const;
    std::optional<VideoPlayTarget> playTarget(const SquareCard &card, const QString &id, const QString &address) const;
    void setLoadingMore(bool value);

    Lifetime m_lifetime;
    FetchTags m_fetchTags;
    FetchPage m_fetchPage;
    AccountTagIds m_accountTagIds;
    FetchPreviewURL m_fetchPreviewURL;

    QList<TPAccount> m_accounts;
    std::optional<quint64> m_accountId;
    QList<SquareTagGroup> m_groups;
    std::optional<qint64> m_rootId;
    QSet<qint64> m_subIds;
    QString m_keyword;
    std::optional<qint64> m_searchTotal;
    std::optional<QString> m_totalKind;
    std::optional<bool> m_scanExhausted;
    std::optional<Selection> m_preSearch;
    SquareBoard m_board = SquareBoard::lowFans;
    SquareWindow m_window = SquareWindow::day3;
    QList<SquareCard> m_cards;
    QSet<QString> m_cardIds;
    QList<SquareBasketItem> m_basket;
    bool m_loading = false;
    bool m_loaded = false;
    bool m_loadingMore = false;
    bool m_hasMore = false;
    bool m_loadMoreFailed = false;
    std::optional<QString> m_errorMsg;
    std::optional<VideoPlayTarget> m_playing;
    std::optional<QString> m_previewingItemId;
    std::optional<QString> m_playFailedLine;
    std::optional<SquareCard> m_playingCard;
    QSet<QString> m_recoveredItemIds;
    qint64 m_page = 1;
    bool m_tagsLoaded = false;
    qint64 m_loadedRows = 0;
    bool m_booted = false;

    // The current list: its generation and token (a child of the lifetime's).
    NewestWins m_listOrder;
    CancelToken m_listToken;
    CancelToken::CallbackId m_listLink = 0;
};

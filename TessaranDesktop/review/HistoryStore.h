#pragma once

#include "accounts/TPAccount.h"
#include "client/CancelToken.h"
#include "client/Lifetime.h"
#include "copywriting/CopywritingRecords.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

class ChargeLedger;
class CopywritingService;
class ReviewStore;
struct GenJob;
class TextClipboard;
struct SubscriptionStatus;

// The copy history's list: the first page of the user's saved copies, three
// local filters (account, source, unused), expanded rows, the copy notice,
// and the texts of rows and list. One store lives for the signed-in period.
//
// A load asked for while one runs is ignored. A load whose token is
// cancelled (the screen went away) leaves errorMsg alone. Main thread only.
class HistoryStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryStore)

public:
    static constexpr int kDefaultPageSize = 100;
    // Characters of an account name in the account filter's label.
    static constexpr int kNameCut = 8;

    // ledger: the user's, handed to the one-copy stores of the row sheets.
    HistoryStore(std::shared_ptr<CopywritingService> service, ChargeLedger &ledger,
                 std::shared_ptr<TextClipboard> clipboard, int pageSize = kDefaultPageSize, QObject *parent = nullptr);
    ~HistoryStore() override;

    const QList<HistoryRow> &rows() const { return m_rows; }
    const QList<TPAccount> &accounts() const { return m_accounts; }
    void setAccounts(const QList<TPAccount> &accounts);
    std::optional<quint64> accountFilter() const { return m_accountFilter; }
    void setAccountFilter(std::optional<quint64> id);
    const std::optional<QString> &typeFilter() const { return m_typeFilter; }
    void setTypeFilter(std::optional<QString> label);
    bool unusedOnly() const { return m_unusedOnly; }
    void setUnusedOnly(bool on);
    bool filtering() const { return m_accountFilter || m_typeFilter || m_unusedOnly; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &errorMsg() const { return m_errorMsg; }
    const std::optional<QString> &notice() const { return m_notice; }
    void clearNotice();
    std::optional<qint64> total() const { return m_total; }
    const QSet<quint64> &expandedIds() const { return m_expandedIds; }
    void toggleExpanded(quint64 id);
    int pageSize() const { return m_pageSize; }
    const std::shared_ptr<CopywritingService> &service() const { return m_service; }

    // Loads the first page again; cancel stops it (nothing shown).
    QCoro::Task<void> load(CancelToken cancel = CancelToken());

    QList<HistoryRow> visibleRows() const;
    QString accountFilterLabel() const;
    QStringList typeOptions() const;
    void copyText(const HistoryRow &row);
    // A one-copy review store for the row's sheets (edit, refine).
    std::unique_ptr<ReviewStore> makeReviewSeed(const HistoryRow &row) const;
    // The finished one-copy job a seed store is filed with.
    static GenJob seedJob(const HistoryRow &row);

    static QList<HistoryRow> filterRows(const QList<HistoryRow> &rows, std::optional<quint64> account,
                                        const std::optional<QString> &type, bool unusedOnly);
    static QString sourceLabel(const HistoryRow &row);
    static QString sourceLabel(const QString &dedupKey);
    // 0: a video can be made; 1: already used by a video task; 2: the
    // account's subscription ended.
    static int videoActionState(const HistoryRow &row, const QHash<quint64, SubscriptionStatus> &subs,
                                const QDateTime &now);
    static std::pair<QColor, QColor> chipColors(const QString &label);
    static std::optional<QString> timeText(const std::optional<QString> &iso);
    static QString metaLine(const HistoryRow &row);
    static QString footerText(int filtered, int loaded, std::optional<qint64> total, bool filtering);
    // The name a filter shows for an account: nickname, or "账号" + id.
    static QString accountName(const TPAccount &account);

Q_SIGNALS:
    void rowsChanged();
    void accountsChanged();
    void filtersChanged();
    void loadingChanged();
    void errorMsgChanged();
    void noticeChanged();
    void expandedIdsChanged();

private:
    void setLoading(bool on);

    Lifetime m_lifetime;
    std::shared_ptr<CopywritingService> m_service;
    ChargeLedger *m_ledger;
    std::shared_ptr<TextClipboard> m_clipboard;
    int m_pageSize;
    QList<HistoryRow> m_rows;
    QList<TPAccount> m_accounts;
    std::optional<quint64> m_accountFilter;
    std::optional<QString> m_typeFilter;
    bool m_unusedOnly = false;
    bool m_loading = false;
    std::optional<QString> m_errorMsg;
    std::optional<QString> m_notice;
    std::optional<qint64> m_total;
    QSet<quint64> m_expandedIds;
};

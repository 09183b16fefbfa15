#pragma once

#include "accounts/SubscriptionStatus.h"
#include "client/CancelToken.h"
#include "client/Clock.h"
#include "copywriting/CopywritingRecords.h"
#include "review/EditSheet.h"
#include "review/RefineServices.h"
#include "review/RefineSheet.h"
#include "review/ReviewCardRef.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CopywritingService;
class HistoryStore;
class LazyColumn;
class NoticeBand;
class QDialog;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class ReviewStore;
class RoundedBox;

// The copy history: one row per saved copy, in the store's order after its
// filters, with copy, refine, edit and make-video (or renew) actions. The
// refine dialog and the edit sheet work on a one-copy review store made for
// the row; it lives until the sheet has closed and its save or adoption has
// ended, and the history reloads then (once more after a load that runs).
//
// The list card's rows are a LazyColumn: every visible row has its place and
// height, but only the rows in and near the scrolled-to area (and expanded
// rows) are row widgets, so a filter change costs the rows on screen, not
// the rows loaded. Row widgets are kept by copy id while the store holds
// the copy; those out of place are hidden and nameless.
class HistoryView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryView)

public:
    // refine: what the refine dialog reads through; none: no refining offered.
    // scriptedMode: the period's mode (no avatar picture loads in the
    // scripted one).
    HistoryView(HistoryStore *store, bool showsFilterBar, std::optional<RefineServices> refine, Clock *clock,
                bool scriptedMode, QWidget *parent = nullptr);
    ~HistoryView() override;

    void setSubs(const QHash<quint64, SubscriptionStatus> &subs);
    const QHash<quint64, SubscriptionStatus> &subs() const { return m_subs; }

    void openRefine(const HistoryRow &row);
    void openEdit(const HistoryRow &row);
    RefineSheet *refineSheet() const { return m_refineSheet; }
    EditSheet *editSheet() const { return m_editSheet; }
    // The seed stores of sheets not yet done with.
    int liveSeeds() const { return int(m_seeds.size()); }
    // Loads started by this view (appearance and reloads).
    int loadsStarted() const { return m_loadsStarted; }
    // The make-video button's action for the row (re-checks the state).
    void makeVideo(const HistoryRow &row);

    static ReviewCardRef cardFor(const HistoryRow &row);

Q_SIGNALS:
    // A row's video button: make a video of its copy, or, while its
    // account's subscription has ended, renew that account.
    void makeVideoRequested(const HistoryRow &row);
    void renewRequested(const HistoryRow &row);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class RowWidget;
    struct Seed;

    void refresh();
    void refreshStrips();
    void refreshRows();
    // The row's widget, made on first asking and given the row.
    RowWidget *rowWidget(int index);
    // The row's height at the width: an open row's widget measures it.
    int rowHeight(int index, int width);
    int collapsedRowHeight();
    void reload();
    void startLoad(CancelToken token);
    void sheetClosed(QDialog *sheet, bool busy);
    void releaseSeed(QDialog *sheet);

    QPointer<HistoryStore> m_store;
    std::optional<RefineServices> m_refine;
    Clock *m_clock;
    bool m_scriptedMode;
    QHash<quint64, SubscriptionStatus> m_subs;
    std::optional<CancelToken> m_appearLoad;
    bool m_reloadOwed = false;
    int m_loadsStarted = 0;
    QList<std::shared_ptr<Seed>> m_seeds;
    QPointer<RefineSheet> m_refineSheet;
    QPointer<EditSheet> m_editSheet;

    NoticeBand *m_error = nullptr;
    NoticeBand *m_notice = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyHint = nullptr;
    QScrollArea *m_scroll = nullptr;
    RoundedBox *m_card = nullptr;
    LazyColumn *m_rowsColumn = nullptr;
    QLabel *m_footer = nullptr;
    // The rows as the list shows them, and the time their video actions
    // were judged at.
    QList<HistoryRow> m_visible;
    QDateTime m_judgedAt;
    // Row widgets by copy id (and occurrence, should an id come twice), and
    // each shown row's key.
    QHash<std::pair<quint64, int>, RowWidget *> m_rows;
    QList<std::pair<quint64, int>> m_keys;
    // The height of a collapsed row after the first (with its divider).
    int m_collapsedHeight = -1;
};

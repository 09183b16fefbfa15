#pragma once

#include "board/BoardFacts.h"
#include "board/BoardSegmentCard.h"
#include "board/UnsettledSend.h"
#include "ui/NoticeBand.h"
#include "videoservice/TaskRecords.h"

#include <QTimer>
#include <QWidget>

#include <optional>

class BoardCompositeFooter;
class BoardView;
class LabelButton;
class QGridLayout;
class ProgressBar;
class QHBoxLayout;
class ElidedLabel;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The right-hand side of the board: the header bar (title, chips, cancel,
// hint), the banners (action error or sync error, notice, composing stall,
// composite failure, the lost answers of the task's charged requests), the
// empty state or the scrolling detail (headline, failed card, segment grid,
// ledger), and the composite footer. It keeps no state: everything follows
// the store.
class BoardDetailPane final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kGridSpacing = 11;

    BoardDetailPane(BoardView &board, QWidget *parent = nullptr);

    // The headline's progress share (tests).
    qreal progressRatio() const { return m_ratio; }
    BoardCompositeFooter *footer() const { return m_footer; }

private:
    QWidget *buildHeader();
    // A hidden band across the pane in a kind's look, with a mark of its own
    // when one is given.
    NoticeBand *buildBanner(const QString &id, NoticeBand::Kind kind, const QString &mark = QString(),
                            const NoticeBand::Style &style = NoticeBand::Style());
    void refreshHeader();
    void refreshBanners();
    void refreshBody();
    // Builds the scrolling detail for what the pane shows (a detail there).
    void buildBody(const BoardFacts &facts, const QList<UnsettledSend> &unsettled);
    // Sets the built detail's parts to what the pane shows, in place.
    void updateBody(const BoardFacts &facts, const QList<UnsettledSend> &unsettled);
    QList<BoardSegmentCard::State> cardStates(const TaskStatus &detail, const QList<UnsettledSend> &unsettled) const;
    // The failed card (a failed task) and the ledger row, made for the
    // facts; each put where the one before it was, or added.
    void placeFailedCard(const BoardFacts &facts, const QList<UnsettledSend> &unsettled);
    void placeLedger();
    // Puts widget where slot's widget was (dropping that one), or adds it
    // to the detail's column.
    void placeInBody(QWidget *&slot, QWidget *widget);
    // Both grid columns at least as wide as the narrowest a card can be.
    void fitGridColumns();

    // What the scrolling detail was last built from: a poll that changes
    // none of it leaves the cards alone.
    struct Built
    {
        std::optional<TaskStatus> detail;
        std::optional<TaskListItem> task;
        qint64 focus = 0;
        bool busy = false;
        bool hasTasks = false;
        QList<UnsettledSend> unsettled; // the selected task's lost answers
        bool operator==(const Built &) const = default;
    };

    BoardView &m_board;
    qreal m_ratio = 0;
    // Paints the cards made in an earlier turn (refreshBody).
    QTimer m_paintBody;
    std::optional<Built> m_built;
    // What the built detail is: the task, its segments (by index, in
    // order), whether it failed, whether it has a ledger. A poll that keeps
    // it sets the parts anew in place; another one builds the detail anew.
    struct Shape
    {
        std::optional<QString> taskId;
        QList<qint64> segments;
        bool failed = false;
        bool ledger = false;
        bool operator==(const Shape &) const = default;
    };
    std::optional<Shape> m_shape;

    ElidedLabel *m_title = nullptr;
    QWidget *m_chipBox = nullptr;
    QHBoxLayout *m_chipRow = nullptr;
    LabelButton *m_cancel = nullptr;

    NoticeBand *m_error = nullptr;
    LabelButton *m_retry = nullptr;
    NoticeBand *m_sync = nullptr;
    NoticeBand *m_notice = nullptr;
    NoticeBand *m_stall = nullptr;
    LabelButton *m_refresh = nullptr;
    NoticeBand *m_compositeFailed = nullptr;
    NoticeBand *m_unsettled = nullptr;

    QStackedWidget *m_stack = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_scrollLayout = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyColumn = nullptr;
    ProgressBar *m_progress = nullptr;
    QLabel *m_headline = nullptr;
    QWidget *m_failedCard = nullptr;
    QGridLayout *m_grid = nullptr;
    QList<BoardSegmentCard *> m_cards;
    QWidget *m_ledger = nullptr;
    std::optional<LedgerFigures> m_ledgerFigures;
    BoardCompositeFooter *m_footer = nullptr;
};

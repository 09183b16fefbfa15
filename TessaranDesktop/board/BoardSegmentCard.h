#pragma once

#include "board/UnsettledSend.h"
#include "ui/Buttons.h"
#include "ui/LabelButton.h"
#include "videoservice/TaskRecords.h"

#include <QFrame>

#include <optional>

class BoardView;

// The size of the board's small action buttons: 11.5 points semibold, 13
// on both sides, radius 8, padded to a 28-point height (the button is set
// 28 high).
Buttons::Size actionPillSize();
constexpr int kActionPillHeight = 28;

// One segment of the selected task: its preview, number, length, badge,
// spoken line and status area with the regenerate, discard or restore
// control. Built for one state of the segment; the pane builds a new card
// when the segment, the focus or the busy flag changes. Identifiers are
// "board.seg.<position>" and its parts.
class BoardSegmentCard final : public QFrame
{
    Q_OBJECT

public:
    struct State
    {
        SegStatus segment;
        int position = 0;     // 0-based place in the sorted segments
        qint64 ordinal = 1;   // 1-based number shown
        QString taskStatus;   // the detail's status ("" without one)
        qint64 etaMin = 0;
        bool focused = false;
        bool busy = false;
        // A regeneration of it whose answer was lost: the button waits while
        // it is checked, then asks first.
        std::optional<UnsettledSend::State> unsettled;
    };

    static constexpr int kThumbWidth = 72;
    static constexpr int kThumbHeight = 104;

    BoardSegmentCard(BoardView &board, State state, QWidget *parent = nullptr);

    const State &state() const { return m_state; }
    // The drawn opacity: 0.8 when discarded or waiting ("pending").
    qreal drawnOpacity() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString id(const QString &part = QString()) const;
    QWidget *buildStatusArea(QWidget *parent);
    QWidget *buildRegenerateArea(QWidget *parent);

    BoardView &m_board;
    State m_state;
};

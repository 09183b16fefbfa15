#pragma once

#include "board/UnsettledSend.h"
#include "ui/Buttons.h"
#include "ui/LabelButton.h"
#include "videoservice/TaskRecords.h"

#include <QFrame>

#include <optional>

class BoardView;
class Chip;
class OpacityVeil;
class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class WrappedLabel;

// The size of the board's small action buttons: 11.5 points semibold, 13
// on both sides, radius 8, padded to a 28-point height (the button is set
// 28 high).
Buttons::Size actionPillSize();
constexpr int kActionPillHeight = 28;

// One segment of the selected task: its preview, number, length, badge,
// spoken line and status area with the regenerate, discard or restore
// control. setState shows another state of the same place in place: texts,
// enabled states and the frame are set anew, and only a part that becomes
// another kind of part (a preview of another look, a status area of another
// kind, a badge of another text or colour) is made again, so a button that
// stays keeps its keyboard focus. Identifiers are "board.seg.<position>" and
// its parts.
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

        bool operator==(const State &) const = default;
    };

    static constexpr int kThumbWidth = 72;
    static constexpr int kThumbHeight = 104;

    BoardSegmentCard(BoardView &board, State state, QWidget *parent = nullptr);

    const State &state() const { return m_state; }
    // Shows another state of the segment at the same position.
    void setState(State state);
    // The drawn opacity: 0.8 when discarded or waiting ("pending").
    qreal drawnOpacity() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // What the status area is: a part of another kind is made anew.
    enum class AreaKind { restore, capped, regenerate, text };

    QString id(const QString &part = QString()) const;
    AreaKind areaKind() const;
    QWidget *buildPreview();
    Chip *buildBadge();
    QWidget *buildStatusArea(QWidget *parent);
    QWidget *buildRegenerateArea(QWidget *parent);
    // The parts' texts and enabled states for the current state.
    void refreshParts();
    void refreshOpacity();

    BoardView &m_board;
    State m_state;
    AreaKind m_areaKind = AreaKind::text;
    qint64 m_areaPrice = 0; // the regenerate button's price, when it has one

    QHBoxLayout *m_row = nullptr;
    QWidget *m_preview = nullptr;
    QWidget *m_header = nullptr;
    QHBoxLayout *m_numbersRow = nullptr;
    QLabel *m_number = nullptr;
    QLabel *m_seconds = nullptr;
    Chip *m_badge = nullptr;
    WrappedLabel *m_line = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_area = nullptr;
    // The area's parts that change in place (those its kind has).
    QAbstractButton *m_action = nullptr;
    QAbstractButton *m_regenerate = nullptr;
    QLabel *m_regenCount = nullptr;
    WrappedLabel *m_areaText = nullptr;
    OpacityVeil *m_veil = nullptr; // made when the card is first dimmed
};

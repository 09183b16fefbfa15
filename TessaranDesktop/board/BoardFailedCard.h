#pragma once

#include <QWidget>

class BoardView;
struct BoardFacts;
struct LedgerFigures;

// The failed task's card ("board.failed"): why it stopped, what became of its
// credits, and the rerun (or "see the new task") and bill buttons. Built for
// one status; the pane builds it anew on every reload.
class BoardFailedCard final : public QWidget
{
    Q_OBJECT

public:
    BoardFailedCard(BoardView &board, const BoardFacts &facts, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The ledger line of a loaded task ("board.ledger").
class BoardLedgerRow final : public QWidget
{
    Q_OBJECT

public:
    BoardLedgerRow(const LedgerFigures &figures, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

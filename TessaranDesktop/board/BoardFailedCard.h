#pragma once

#include "board/UnsettledSend.h"

#include <QWidget>

#include <optional>

class BoardView;
struct BoardFacts;
struct LedgerFigures;

// The failed task's card ("board.failed"): why it stopped, what became of its
// credits, and the rerun (or "see the new task") and bill buttons. Built for
// one status; the pane builds it anew on every reload. rerunUnsettled: the
// state of a rerun of it whose answer was lost.
class BoardFailedCard final : public QWidget
{
    Q_OBJECT

public:
    BoardFailedCard(BoardView &board, const BoardFacts &facts, std::optional<UnsettledSend::State> rerunUnsettled,
                    QWidget *parent = nullptr);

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

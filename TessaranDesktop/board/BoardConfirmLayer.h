#pragma once

#include "board/BoardConfirm.h"
#include "ui/DimmedOverlay.h"

#include <QPointer>

#include <functional>
#include <optional>

class ActivityIndicator;
class LabelButton;
class LiveBalanceProbe;
class QLabel;
class VideoBoardStore;

// The board's one confirm dialog: a card over the whole board for one
// BoardConfirm, with a live balance line for priced actions. Confirming closes
// the card first, then runs the pending action, which only starts a store
// task; the task outlives the card and the board. The board creates it over
// itself (the layer follows the board's size) and asks through ask().
class BoardConfirmLayer final : public DimmedOverlay
{
    Q_OBJECT

public:
    static constexpr int kCardWidth = 380;

    // probe: the balance check, the board's (over the period's balance).
    BoardConfirmLayer(QWidget *board, LiveBalanceProbe &probe);
    ~BoardConfirmLayer() override;

    // Shows the confirmation; a second ask replaces the first and restarts
    // the balance check.
    void ask(const BoardConfirm &confirm, std::function<void()> action);
    // The composite-one confirmation for the store's selected task.
    void askCompositeOne(VideoBoardStore &store);
    // The composite-all confirmation, or, when everything is composited, no
    // dialog but openOutputsRequested.
    void askCompositeAll(VideoBoardStore &store, bool goesToOutputs, qint64 count, qint64 estimate);

    // The regenerate confirmation (filled by the board): confirming starts
    // the store's regeneration of the segment captured now.
    void askRegenerate(VideoBoardStore &store, const BoardConfirm &confirm, qint64 segIndex);

    void dismissConfirm();
    void confirmOK();
    void recheckBalance(bool isStale);

    std::optional<BoardConfirm> confirm() const { return m_confirm; }
    bool hasPendingAction() const { return bool(m_pendingAction); }
    LiveBalanceProbe *probe() const { return m_probe; }

Q_SIGNALS:
    // The dialog opened or closed.
    void confirmChanged();
    // Composite-all with everything composited: the way on to the outputs.
    void openOutputsRequested();

protected:
    void backdropClicked() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render();
    void renderBalance();

    std::optional<BoardConfirm> m_confirm;
    std::function<void()> m_pendingAction;
    QPointer<LiveBalanceProbe> m_probe;

    QLabel *m_title = nullptr;
    QLabel *m_body = nullptr;
    QWidget *m_balanceLine = nullptr;
    ActivityIndicator *m_spinner = nullptr;
    QLabel *m_balance = nullptr;
    LabelButton *m_cancel = nullptr;
    LabelButton *m_ok = nullptr;
};

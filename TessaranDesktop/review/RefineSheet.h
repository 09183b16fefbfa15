#pragma once

#include "ui/Sheet.h"
#include "review/ReviewCardRef.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class AgainConfirmLayer;
class BalanceCenter;
class Clock;
class CopywritingService;
class LabelButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class RefineSession;
class ReviewStore;

// The refine dialog: the copy on the left, the conversation with the AI on
// the right (suggestions, one bubble and one streamed reply per round), the
// input bar, the status lines and the adopt buttons. A view of its
// RefineSession; the recharge panel opens over it, and so does the
// confirmation before a round that follows one whose answer was lost.
class RefineSheet final : public Sheet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RefineSheet)

public:
    static constexpr int kWidth = 760;
    // While a reply streams, its text is set at most once per this interval
    // (on the clock given); the end of a round shows at once.
    static constexpr qint64 kFrameIntervalMs = 16;

    RefineSheet(ReviewStore *store, ReviewCardRef card, std::shared_ptr<CopywritingService> service,
                QWidget *parent, std::function<std::shared_ptr<class PayService>()> payFactory,
                BalanceCenter *balance, Clock *clock);
    ~RefineSheet() override;

    RefineSession &session() const { return *m_session; }
    // The recharge panel's sheet while it is open.
    QDialog *rechargeSheet() const { return m_rechargeSheet; }

private:
    class TurnRow;

    void buildConversation(QVBoxLayout *column);
    void refreshState();
    void refreshAgain();
    void refreshInput();
    void addTurn(int index);
    void refreshTurn(int index);
    void flushTurns();
    void onRechargeStoreChanged();

    Clock *m_clock;
    RefineSession *m_session = nullptr;
    QSet<int> m_staleTurns;
    std::optional<quint64> m_flushTimer;
    qint64 m_lastFlushAt = -1;
    QVBoxLayout *m_turnsLayout = nullptr;
    QList<TurnRow *> m_turnRows;
    QList<LabelButton *> m_suggestions;
    QLineEdit *m_input = nullptr;
    LabelButton *m_send = nullptr;
    QLabel *m_limit = nullptr;
    QLabel *m_billing = nullptr;
    QWidget *m_rechargeRow = nullptr;
    QLabel *m_rechargeText = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_unknown = nullptr;
    LabelButton *m_adopt = nullptr;
    LabelButton *m_adoptConfirm = nullptr;
    QPointer<QDialog> m_rechargeSheet;
    QPointer<AgainConfirmLayer> m_again;
};

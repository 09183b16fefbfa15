#pragma once

#include "client/CancelToken.h"
#include "client/Lifetime.h"
#include "copywriting/CopywritingRecords.h"
#include "review/ReviewCardRef.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class BalanceCenter;
class ChargeLedger;
class Clock;
class CopywritingService;
class PayService;
class RechargeStore;
class RefineFrame;
class ReviewStore;

// The state of the refine dialog: up to five rounds of feedback, each
// streamed back by the copywriting service, the newest finished version and
// its adoption into the review store.
//
// A round reads its stream in arrival order with the review store's token:
// closing the dialog (destroying the session) does not stop it; the reply is
// read to its end and its frames are dropped. Only the store's end (sign-out)
// aborts it. An adoption runs in the store and finishes after the dialog
// closed. Main thread only.
//
// Each turn of the event loop, a round applies every frame that arrived
// since its last one at once: one turnChanged (and at most one
// stateChanged) per burst, however many tiny frames it holds.
//
// A round past the free ones costs credits, and the client cannot tell in
// advance which rounds the back-end counts as free. Every round is a
// "review.refine" entry of the charge ledger, keyed by the copy it is sent
// on (the dialog's copy, or the version its last finished round made),
// written before it goes. One whose answer is lost (a failure once sent, an
// unreadable done event, a stream ending without a done event or a refusal)
// stays there as lost: nothing the client reads names the version it made.
// The dialog says so and where to look; while that copy has an entry, the
// next round on it from any dialog (review desk or copy history, any period,
// a dialog opened on the version the round was sent on too) goes only once
// the user confirmed it (send() asks, confirmSend() sends).
class RefineSession final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RefineSession)

public:
    static constexpr int kMaxRounds = 5;

    struct Turn
    {
        QUuid id;
        QString feedback;
        int round = 0;
        QString text;
        bool streaming = true;
    };

    using PayFactory = std::function<std::shared_ptr<PayService>()>;

    // The feedback offered as buttons.
    static const QStringList &suggestions();

    // store: required. payFactory and balance: the sign-in period's payment
    // service and balance centre, for the recharge panel (none: no panel).
    RefineSession(ReviewStore *store, ReviewCardRef card, std::shared_ptr<CopywritingService> service,
                  PayFactory payFactory, BalanceCenter *balance, Clock *clock, QObject *parent = nullptr);
    ~RefineSession() override;

    const ReviewCardRef &card() const { return m_card; }
    const QList<Turn> &turns() const { return m_turns; }
    const QString &input() const { return m_input; }
    void setInput(const QString &text);
    int round() const { return m_round; }
    bool streaming() const { return m_streaming; }
    const std::optional<OralCopy> &adopted() const { return m_adopted; }
    quint64 targetId() const { return m_targetId; }
    const std::optional<QString> &billingNote() const { return m_billingNote; }
    const std::optional<QString> &errorLine() const { return m_errorLine; }
    const std::optional<QString> &rechargeLine() const { return m_rechargeLine; }
    // The last round of this copy lost its answer: whether it was made (and
    // charged) is unknown; the line says so and where to look.
    bool lastRoundUnknown() const { return m_unknownLine.has_value(); }
    const std::optional<QString> &unknownLine() const { return m_unknownLine; }
    // The feedback of a round that waits for the user's confirmation.
    const std::optional<QString> &askingToSend() const { return m_asking; }
    bool adopting() const { return m_adopting; }
    bool atLimit() const { return m_round >= kMaxRounds; }
    // The recharge panel's store while the panel is open.
    RechargeStore *rechargeStore() const { return m_rechargeStore; }

    bool canSend() const;
    // Starts a round with the trimmed text; nothing while a round streams,
    // at the limit, or for blank text. After a round whose answer was lost
    // it only asks (askingToSend()) and sends nothing.
    void send(const QString &text);
    // Sends the round asked about, once; nothing when none is asked about.
    void confirmSend();
    // Drops the round asked about: nothing is sent, the input stays.
    void cancelSend();

    // The texts of a lost round: the status line, and the confirmation
    // before the next round (its title, its body naming the copy, its
    // confirming button).
    static QString unknownText();
    static QString againTitle();
    static QString againBody(const ReviewCardRef &card);
    static QString againOkText();
    // Hands the newest finished version to the store (pick: also confirm it).
    void adopt(bool pick);
    void openRecharge();
    void closeRecharge();

Q_SIGNALS:
    // Round, streaming, notes, lines, adoption state.
    void stateChanged();
    void inputChanged();
    // A turn was appended.
    void turnAdded(int index);
    // A turn's text or streaming flag changed.
    void turnChanged(int index);
    void rechargeStoreChanged();
    // An adoption went through: the dialog closes.
    void adoptedIntoStore();

private:
    void startRound(const QString &feedback);
    QCoro::Task<void> runRound(QString feedback, int round, int index);
    QCoro::Task<void> runAdopt(bool pick);
    void apply(const QList<RefineFrame> &frames, int index);
    void endRound(int index);
    // The ledger's key of the next round: the copy it is sent on.
    QString roundKey() const { return QString::number(m_targetId); }

    Lifetime m_lifetime;
    QPointer<ReviewStore> m_store;
    CancelToken m_roundToken;
    ReviewCardRef m_card;
    ChargeLedger *m_ledger;
    std::shared_ptr<CopywritingService> m_service;
    PayFactory m_payFactory;
    BalanceCenter *m_balance;
    Clock *m_clock;

    QList<Turn> m_turns;
    QString m_input;
    int m_round = 0;
    bool m_streaming = false;
    std::optional<OralCopy> m_adopted;
    quint64 m_targetId = 0;
    std::optional<QString> m_billingNote;
    std::optional<QString> m_errorLine;
    std::optional<QString> m_rechargeLine;
    std::optional<QString> m_unknownLine;
    std::optional<QString> m_asking;
    bool m_adopting = false;
    RechargeStore *m_rechargeStore = nullptr;
};

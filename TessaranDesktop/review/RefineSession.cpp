#include "review/RefineSession.h"

#include "client/APIError.h"
#include "client/ChargeLedger.h"
#include "client/Clock.h"
#include "client/PublishValue.h"
#include "client/Spawn.h"
#include "copywriting/CopywritingService.h"
#include "copywriting/RefineFrame.h"
#include "credits/BalanceCenter.h"
#include "credits/PayService.h"
#include "credits/RechargeStore.h"
#include "review/ReviewStore.h"

#include <utility>

namespace {

const QString kNeedRecharge = QStringLiteral("词元不足,请先充值");
const QString kCharged = QStringLiteral("本轮已按 5 词元/次 计费");
const QString kFree = QStringLiteral("前 3 轮免费");
const QString kAdoptRetry = QStringLiteral("没采用上,请再点一次");
const QString kAdoptFailed = QStringLiteral("没采用上:");
// A round whose request or stream failed with nothing lost (it never left
// the machine): the plain retry.
const QString kInterrupted = QStringLiteral("网络中断,请重试");
// Rounds above this count are charged.
constexpr qint64 kFreeRounds = 3;
// The ledger's entries of rounds, keyed by the id of the copy (the version)
// a round is sent on.
const QString kLedgerKind = QStringLiteral("review.refine");
const QString kRoundMark = QStringLiteral("round");

// What a round's frames tell of whether the back-end made it.
struct RoundAnswer
{
    bool done = false;       // its stored result came: made
    bool refused = false;    // the back-end said it did not refine (an error or a recharge event)
    bool unreadable = false; // a done event came that does not read

    void take(const QList<RefineFrame> &frames)
    {
        for (const RefineFrame &frame : frames) {
            switch (frame.kind()) {
            case RefineFrame::Kind::done:
                done = true;
                break;
            case RefineFrame::Kind::needRecharge:
                refused = true;
                break;
            case RefineFrame::Kind::error:
                // A done event that does not read is turned into this error:
                // the back-end may well have made the round.
                if (frame.message() == refineUndecodableText())
                    unreadable = true;
                else
                    refused = true;
                break;
            case RefineFrame::Kind::text:
            case RefineFrame::Kind::ignored:
                break;
            }
        }
    }

    // Whether the round was made is unknown: no result, and a failure once
    // sent or no clear refusal in a stream that ended as it should.
    bool lost(const std::exception_ptr &error) const
    {
        return !done && (error ? classifyFailure(error) == RequestFailure::Lost : unreadable || !refused);
    }
};

// 「title」(account), as the confirmation names the copy.
QString copyNaming(const ReviewCardRef &card)
{
    const QString title = card.title.trimmed().isEmpty() ? QStringLiteral("未命名文案") : card.title.trimmed();
    const QString account = card.accountName.trimmed();
    return QStringLiteral("「") + title + QStringLiteral("」")
        + (account.isEmpty() ? QString() : QStringLiteral("(") + account + QStringLiteral(")"));
}

} // namespace

QString RefineSession::unknownText()
{
    return QStringLiteral("上一轮没收到完整回答,查不清它是否已改好、是否已扣词元 · 请到「文案历史」看看有没有改好的这一版,"
                          "到「消费记录」看看有没有这笔扣费;再发下一轮前会先问你");
}

QString RefineSession::againTitle()
{
    return QStringLiteral("再发一轮微调?");
}

QString RefineSession::againBody(const ReviewCardRef &card)
{
    return copyNaming(card)
        + QStringLiteral("的上一轮微调没收到完整回答,查不清是否已经改好并扣了词元。再发一轮的话,要是上一轮其实已经改好,"
                         "可能会再扣一次词元。先到「文案历史」看看有没有改好的这一版、到「消费记录」看看有没有这笔扣费。");
}

QString RefineSession::againOkText()
{
    return QStringLiteral("仍要发送");
}

const QStringList &RefineSession::suggestions()
{
    static const QStringList list{QStringLiteral("开头更冲一点"), QStringLiteral("删掉价格"),
                                  QStringLiteral("结尾加个提问")};
    return list;
}

RefineSession::RefineSession(ReviewStore *store, ReviewCardRef card, std::shared_ptr<CopywritingService> service,
                             PayFactory payFactory, BalanceCenter *balance, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_roundToken(store->roundToken())
    , m_card(std::move(card))
    , m_ledger(&store->chargeLedger())
    , m_service(std::move(service))
    , m_payFactory(std::move(payFactory))
    , m_balance(balance)
    , m_clock(Clock::required(clock, "RefineSession"))
    , m_targetId(m_card.id)
{
    // A round on this copy lost its answer in an earlier dialog (any period).
    if (m_ledger->isLost(kLedgerKind, roundKey()))
        m_unknownLine = unknownText();
}

RefineSession::~RefineSession()
{
    m_lifetime.end();
}

void RefineSession::setInput(const QString &text)
{
    publishValue(this, &RefineSession::inputChanged, m_input, text);
}

bool RefineSession::canSend() const
{
    return !m_streaming && m_round < kMaxRounds && !m_input.trimmed().isEmpty();
}

void RefineSession::send(const QString &text)
{
    const QString feedback = text.trimmed();
    if (m_streaming || m_round >= kMaxRounds || feedback.isEmpty())
        return;
    // The ledger is the truth: a round of this copy may have lost its answer
    // in a dialog closed meanwhile, or may still be on its way.
    if (m_ledger->contains(kLedgerKind, roundKey())) {
        m_unknownLine = unknownText();
        m_asking = feedback;
        Q_EMIT stateChanged();
        return;
    }
    startRound(feedback);
}

void RefineSession::confirmSend()
{
    if (!m_asking)
        return;
    const QString feedback = *std::exchange(m_asking, std::nullopt);
    if (m_streaming || m_round >= kMaxRounds) {
        Q_EMIT stateChanged();
        return;
    }
    // The user's deliberate act, warned: the earlier round is settled as
    // theirs to judge, and the new round's entry goes in its place.
    m_ledger->settle(kLedgerKind, roundKey());
    startRound(feedback);
}

void RefineSession::cancelSend()
{
    if (!m_asking)
        return;
    m_asking.reset();
    Q_EMIT stateChanged();
}

void RefineSession::startRound(const QString &feedback)
{
    const int round = ++m_round;
    setInput(QString());
    m_billingNote.reset();
    m_errorLine.reset();
    m_rechargeLine.reset();
    m_unknownLine.reset();
    m_streaming = true;
    m_turns.append(Turn{QUuid::createUuid(), feedback, round, QString(), true});
    const int index = int(m_turns.size()) - 1;
    Q_EMIT turnAdded(index);
    Q_EMIT stateChanged();
    spawn(runRound(feedback, round, index), "RefineSession.round");
}

QCoro::Task<void> RefineSession::runRound(QString feedback, int round, int index)
{
    const auto alive = m_lifetime.guard();
    // The round belongs to the store's period, not to the dialog: these
    // copies keep it going after the dialog is gone.
    const std::shared_ptr<CopywritingService> service = m_service;
    // Checked: the round may outlive the store, and at the program's end the ledger.
    const QPointer<ChargeLedger> ledger = m_ledger;
    const quint64 target = m_targetId;
    const QString key = QString::number(target);
    const QString mark = QUuid::createUuid().toString();
    const CancelToken token = m_roundToken;
    const LedgerEntry entry{kLedgerKind, key, QJsonObject{{kRoundMark, mark}}, {}, {}};
    co_await ledger->record(entry);
    // Any failure of the request or the stream, a cancellation included,
    // leaves the outcome to the frames that came before it.
    std::exception_ptr error;
    RoundAnswer answer;
    std::optional<RefineStream> stream;
    try {
        // Nothing goes once the period has ended.
        if (!ledger || token.isCancelled())
            throw APIError::network(QStringLiteral("Not sent"), QNetworkReply::ProtocolInvalidOperationError);
        stream.emplace(service->refine(target, feedback, round, token));
    } catch (...) {
        error = std::current_exception();
    }
    while (stream) {
        // Every frame that arrived since the last turn, applied in one go.
        QList<RefineFrame> frames;
        try {
            frames = co_await stream->nextFrames();
        } catch (...) {
            error = std::current_exception();
            break;
        }
        if (frames.isEmpty())
            break;
        answer.take(frames);
        if (alive)
            apply(frames, index);
    }
    const bool lost = answer.lost(error);
    // Kept also when the dialog has closed: the next one asks. A round sent
    // again after it (confirmed) has taken its entry.
    const std::optional<LedgerEntry> held = ledger ? ledger->find(kLedgerKind, key) : std::nullopt;
    if (held && held->data.value(kRoundMark).toString() == mark) {
        if (lost)
            ledger->markLost(kLedgerKind, key);
        else
            ledger->settle(kLedgerKind, key);
    }
    if (!alive)
        co_return;
    if (lost)
        m_unknownLine = unknownText();
    else if (error && !answer.done)
        m_errorLine = kInterrupted;
    endRound(index);
}

void RefineSession::apply(const QList<RefineFrame> &frames, int index)
{
    if (index < 0 || index >= m_turns.size())
        return;
    bool turnTouched = false;
    bool stateTouched = false;
    for (const RefineFrame &frame : frames) {
        switch (frame.kind()) {
        case RefineFrame::Kind::text:
            m_turns[index].text += frame.message();
            turnTouched = true;
            break;
        case RefineFrame::Kind::error:
            m_errorLine = frame.message();
            stateTouched = true;
            break;
        case RefineFrame::Kind::needRecharge:
            m_rechargeLine = kNeedRecharge;
            stateTouched = true;
            break;
        case RefineFrame::Kind::done: {
            const RefineFrame::DonePayload &done = frame.result();
            m_turns[index].text = done.text;
            m_adopted = OralCopy{done.id, done.title, done.text, 1, std::nullopt};
            m_targetId = done.id;
            m_billingNote = done.refineRoundUsed > kFreeRounds ? kCharged : kFree;
            turnTouched = true;
            stateTouched = true;
            break;
        }
        case RefineFrame::Kind::ignored:
            break;
        }
    }
    // One signal each for the whole burst.
    if (turnTouched)
        Q_EMIT turnChanged(index);
    if (stateTouched)
        Q_EMIT stateChanged();
}

void RefineSession::endRound(int index)
{
    m_streaming = false;
    if (index >= 0 && index < m_turns.size()) {
        m_turns[index].streaming = false;
        Q_EMIT turnChanged(index);
    }
    Q_EMIT stateChanged();
}

void RefineSession::adopt(bool pick)
{
    if (!m_adopted || m_adopting)
        return;
    m_adopting = true;
    m_errorLine.reset();
    Q_EMIT stateChanged();
    spawn(runAdopt(pick), "RefineSession.adopt");
}

QCoro::Task<void> RefineSession::runAdopt(bool pick)
{
    const auto alive = m_lifetime.guard();
    const QPointer<ReviewStore> store = m_store;
    bool ok = false;
    if (store) {
        // The adoption runs in the store and ends there even when the
        // dialog has closed meanwhile.
        const OralCopy refined = *m_adopted;
        ok = co_await store->adoptRefined(m_card.id, refined, pick);
        if (!alive)
            co_return;
    }
    m_adopting = false;
    if (ok) {
        Q_EMIT stateChanged();
        Q_EMIT adoptedIntoStore();
        co_return;
    }
    const QString reason = store ? store->errorMsg().value_or(QString()).trimmed() : QString();
    m_errorLine = reason.isEmpty() ? kAdoptRetry : kAdoptFailed + reason;
    Q_EMIT stateChanged();
}

void RefineSession::openRecharge()
{
    if (m_rechargeStore || !m_payFactory || !m_balance)
        return;
    m_rechargeStore = new RechargeStore(m_payFactory(), std::nullopt, *m_balance, m_clock, this);
    Q_EMIT rechargeStoreChanged();
}

void RefineSession::closeRecharge()
{
    if (!m_rechargeStore)
        return;
    RechargeStore *store = m_rechargeStore;
    m_rechargeStore = nullptr;
    Q_EMIT rechargeStoreChanged();
    store->deleteLater();
}

#include "review/RefineSession.h"

#include "client/APIError.h"
#include "client/Clock.h"
#include "client/PublishValue.h"
#include "client/Spawn.h"
#include "copywriting/CopywritingService.h"
#include "copywriting/RefineFrame.h"
#include "credits/BalanceCenter.h"
#include "credits/PayService.h"
#include "credits/RechargeStore.h"
#include "review/ReviewStore.h"

namespace {

const QString kStreamBroken = QStringLiteral("网络中断,请重试");
const QString kNeedRecharge = QStringLiteral("词元不足,请先充值");
const QString kCharged = QStringLiteral("本轮已按 5 词元/次 计费");
const QString kFree = QStringLiteral("前 3 轮免费");
const QString kAdoptRetry = QStringLiteral("没采用上,请再点一次");
const QString kAdoptFailed = QStringLiteral("没采用上:");
// Rounds above this count are charged.
constexpr qint64 kFreeRounds = 3;

} // namespace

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
    , m_roundToken(store ? store->roundToken() : CancelToken())
    , m_card(std::move(card))
    , m_service(std::move(service))
    , m_payFactory(std::move(payFactory))
    , m_balance(balance)
    , m_clock(Clock::required(clock, "RefineSession"))
    , m_targetId(m_card.id)
{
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
    const int round = ++m_round;
    setInput(QString());
    m_billingNote.reset();
    m_errorLine.reset();
    m_rechargeLine.reset();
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
    const CancelToken token = m_roundToken;
    bool broken = false;
    std::optional<RefineStream> stream;
    try {
        stream.emplace(service->refine(m_targetId, feedback, round, token));
    } catch (...) {
        broken = !isCancellation(std::current_exception());
    }
    while (stream) {
        // Every frame that arrived since the last turn, applied in one go.
        QList<RefineFrame> frames;
        try {
            frames = co_await stream->nextFrames();
        } catch (...) {
            broken = !isCancellation(std::current_exception());
            break;
        }
        if (frames.isEmpty())
            break;
        if (alive)
            apply(frames, index);
    }
    if (!alive)
        co_return;
    if (broken)
        m_errorLine = kStreamBroken;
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

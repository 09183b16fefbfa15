#pragma once

#include "client/AsyncQueue.h"
#include "client/Clock.h"
#include "copywriting/CopywritingService.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <optional>

class MockCopyUse;

// The scripted copywriting back-end of "-uiTestMockLogin". Starts hand out
// "mockhash-<account>-<seq>", every poll advances the shared counter by 3 and
// answers three sample copies with status 2; history answers come from the
// sample rows (paged, then filtered), a copy the scripted video back-end made
// a task from showing that task (MockCopyUse); a refinement streams three pieces
// 100 ms apart and a done frame. Under "-uiTestHoldGenerating" the first
// hash polled fails at every poll and the second stays running. Under
// "-uiTestLostAnswers" the 1st, 4th, 7th … refinement the balance pays for
// loses its answer as a dropped connection does (the stream ends with the
// network error "Connection closed" and no done frame); the 4th, 10th … are
// carried out first (pieces streamed, the round counted and paid), the
// others not at all. A refusal for want of credit still answers. So does
// the first start, after its hash was made.
//
// start, byHash, confirm, saveEdit and the refinement's steps take turns of
// one queue without a delay; list and listFiltered sleep the scripted delay
// on the caller's token, outside the serialization; addInspire answers 777.
// Create it with create(): calls keep the instance alive.
class MockCopywritingService final : public CopywritingService,
                                     public std::enable_shared_from_this<MockCopywritingService>
{
public:
    struct Options
    {
        Clock *clock = nullptr; // required: the owner's clock
        qint64 delayMs = -1; // < 0: the process's scripted delay
        std::optional<bool> holdGenerating; // none: the process's launch flag
        // The copies video tasks were made from; none: the one of the
        // services alive (MockCopyUse::shared()).
        std::shared_ptr<MockCopyUse> copyUse;
        // Refine rounds the scripted balance pays for; once they are spent a
        // refine answers that the balance is too low. None: two under the
        // launch flag "-uiTestLowCredit", else no end.
        std::optional<int> refineCredit;
        // Refinements and starts lose their answers as described above;
        // none: the launch flag "-uiTestLostAnswers".
        std::optional<bool> lostAnswers;
    };

    // The default options on clock.
    static std::shared_ptr<MockCopywritingService> create(Clock *clock);
    static std::shared_ptr<MockCopywritingService> create(Options options);

    // True when the process was launched with "-uiTestHoldGenerating".
    static bool holdGeneratingFlag();
    // True when the process was launched with "-uiTestLowCredit".
    static bool lowCreditFlag();
    // True when the process was launched with "-uiTestLostAnswers".
    static bool lostAnswersFlag();

    QCoro::Task<QString> start(GenRequest request, CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> addInspire(QString lines, CancelToken cancel = CancelToken()) override;
    QCoro::Task<OralHashPage> byHash(QString hash, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> confirm(quint64 oralTextId, bool confirmed, CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> saveEdit(quint64 id, QString title, QString text, CancelToken cancel = CancelToken()) override;
    QCoro::Task<QList<HistoryRow>> list(quint64 tpaId, int index, int size, CancelToken cancel = CancelToken()) override;
    QCoro::Task<FilteredHistory> listFiltered(quint64 tpaId, int index, int size, QList<qint64> types, int hasVideo,
                                              QString title, CancelToken cancel = CancelToken()) override;
    RefineStream refine(quint64 oralTextId, QString feedback, int round, CancelToken cancel = CancelToken()) override;

    static constexpr qint64 refineStepMs = 100;

    quint64 seq() const { return m_seq; }
    const QHash<QString, quint64> &hashes() const { return m_hashes; }
    const QSet<quint64> &confirmedIds() const { return m_confirmedIds; }
    const QHash<quint64, QString> &edited() const { return m_edited; }
    const QHash<quint64, qint64> &refineRounds() const { return m_refineRounds; }
    const QHash<QString, int> &holdSlots() const { return m_holdSlot; }

    // The hold status of a hash: slot 0 answers 1, slot 1 answers 0, later 2.
    int holdStatus(const QString &hash);

private:
    explicit MockCopywritingService(Options options);

    static QCoro::Task<void> runRefine(std::shared_ptr<MockCopywritingService> self, quint64 oralTextId,
                                       RefineContinuation continuation);

    Options m_options;
    bool m_holdGenerating;
    std::shared_ptr<MockCopyUse> m_copyUse;
    std::optional<int> m_refineCredit;
    bool m_lostAnswers;
    // Refinements past the credit check and starts, counted for the lost
    // answers.
    qint64 m_refinesTried = 0;
    qint64 m_startsTried = 0;
    AsyncQueue m_delayed;
    AsyncQueue m_queue;
    quint64 m_seq = 0;
    QHash<QString, quint64> m_hashes;
    QSet<quint64> m_confirmedIds;
    QHash<quint64, QString> m_edited;
    QHash<quint64, qint64> m_refineRounds;
    int m_refinesPaid = 0;
    QHash<QString, int> m_holdSlot;
};

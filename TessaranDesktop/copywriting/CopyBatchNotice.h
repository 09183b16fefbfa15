#pragma once

#include "client/Clock.h"
#include "client/Lifetime.h"

#include <QDateTime>
#include <QWidget>

#include <optional>

class CopyBatchStore;
class CopyLaunchState;
class LabelButton;
class NoticeBand;
struct CopywritingStores;

// The batch notice under the copywriting section's header: how long the
// running batch has waited for its first text, or how many of its routes
// failed, with a button that chooses their accounts again. Shown while it
// has something to say and has not been closed; looked at again every 5 s
// after a start.
class CopyBatchNotice final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopyBatchNotice)

public:
    CopyBatchNotice(const CopywritingStores &stores, Clock *clock, QWidget *parent);
    ~CopyBatchNotice() override;

    const std::optional<QDateTime> &startedAt() const { return m_startedAt; }
    bool dismissed() const { return m_dismissed; }

    // A batch has started now: the wait counts from now, the notice may
    // show again, and the 5 s timeline starts.
    void batchStarted();
    // Re-evaluates the line now.
    void refresh();
    // Chooses the failed jobs' accounts in the launch form (nothing without
    // a failed job) and closes the notice.
    void resendFailed();
    void dismiss();

Q_SIGNALS:
    // The failed jobs' accounts are chosen again: the launch form is next.
    void resent();

private:
    void scheduleTick();

    Lifetime m_lifetime;
    CopyBatchStore *m_batch;
    CopyLaunchState *m_launch;
    Clock *m_clock;
    std::optional<QDateTime> m_startedAt;
    bool m_dismissed = false;
    std::optional<Clock::TimerId> m_tick;

    NoticeBand *m_band = nullptr;
    LabelButton *m_resend = nullptr;
    LabelButton *m_close = nullptr;
};

/*
 * Drives one load from Loading to Ready or Failed, fed by two sources: the item reports passed to
 * applyItemStatus and a time-out on the clock. Whichever settles the load first wins over the
 * other, though a failure report still turns Ready into Failed. Phase changes go through setPhase,
 * which sends the signals.
 */
#include "board/VideoPlayerModel.h"

VideoPlayerModel::VideoPlayerModel(const QUrl &url, std::unique_ptr<PlaybackBackend> backend, Clock &clock,
                                   const std::optional<QUrl> &blackHole)
    : m_backend(std::move(backend))
    , m_clock(clock)
{
    if (!blackHole || url != *blackHole)
        m_backend->load(url);
    m_timeout = m_clock.schedule(kLoadTimeoutMs, [this] {
        // The id is dropped before setPhase, because the failed signal sent from there may destroy
        // this model and no member may be touched afterwards.
        m_timeout.reset();
        if (m_phase.kind == Phase::Kind::Loading)
            setPhase(Phase::failed(playbackFailureText(PlaybackFailure::TimedOut)));
    });
}

VideoPlayerModel::~VideoPlayerModel()
{
    // The pending callback captures this, so it must not outlive the model.
    cancelTimeout();
}

void VideoPlayerModel::applyItemStatus(ItemStatus status, std::optional<PlaybackFailure> failure)
{
    if (m_stopped)
        return;
    switch (status) {
    case ItemStatus::Failed:
        cancelTimeout();
        setPhase(Phase::failed(playbackFailureText(failure)));
        break;
    case ItemStatus::ReadyToPlay:
        // A repeated ready report must not call play again, and a late one must not revive a load
        // that has already failed.
        if (m_phase.kind != Phase::Kind::Loading)
            return;
        cancelTimeout();
        setPhase(Phase::ready());
        m_backend->play();
        break;
    case ItemStatus::Unknown:
        break;
    }
}

void VideoPlayerModel::stop()
{
    cancelTimeout();
    if (m_stopped)
        return;
    // Set before the backend is cleared, so that reports caused by the clearing itself are ignored
    // by applyItemStatus.
    m_stopped = true;
    m_backend->stopAndClear();
}

void VideoPlayerModel::setPhase(const Phase &phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    const bool report = m_phase.kind == Phase::Kind::Failed && !m_reported;
    // Set before any signal goes out, so a nested phase change from a phaseChanged receiver cannot
    // report a second failure.
    if (report)
        m_reported = true;
    // The phase is shown first; the failure goes out last, as its receiver
    // may destroy this model (its sheet closed by the owner).
    Q_EMIT phaseChanged();
    if (report) {
        const QString text = phase.text;
        Q_EMIT failed(text);
    }
}

void VideoPlayerModel::cancelTimeout()
{
    if (m_timeout) {
        m_clock.cancel(*m_timeout);
        m_timeout.reset();
    }
}

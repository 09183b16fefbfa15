#pragma once

#include "board/VideoPlayerModel.h"

#include <QList>
#include <QUrl>

#include <memory>

// What a preview asked of its player.
struct PlaybackCalls
{
    QList<QUrl> loads;
    int plays = 0;
    int stops = 0;
};

// A player that records its calls; the test reports item statuses to the
// model by hand.
class FakePlaybackBackend final : public PlaybackBackend
{
public:
    explicit FakePlaybackBackend(std::shared_ptr<PlaybackCalls> calls) : m_calls(std::move(calls)) {}
    void load(const QUrl &url) override { m_calls->loads.append(url); }
    void play() override { ++m_calls->plays; }
    void stopAndClear() override { ++m_calls->stops; }

private:
    std::shared_ptr<PlaybackCalls> m_calls;
};

/*
 * Builds the states a download passes through and turns them into text. Each named constructor
 * fixes the kind and fills at most the one field that kind uses, leaving the rest at zero or
 * empty, so the defaulted comparison never trips over leftover values.
 */
#include "outputs/DownloadState.h"

#include <algorithm>
#include <cmath>

namespace {

double clampFraction(double fraction)
{
    // std::clamp would let NaN through, since each comparison with it is false, and a state
    // holding NaN would not equal itself. Other values go to the nearest bound: 1.2 becomes 1,
    // -0.5 becomes 0.
    if (std::isnan(fraction))
        return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

} // namespace

DownloadState DownloadState::downloading(double fraction)
{
    return DownloadState(Kind::Downloading, clampFraction(fraction), QString());
}

DownloadState DownloadState::paused(double fraction)
{
    return DownloadState(Kind::Paused, clampFraction(fraction), QString());
}

DownloadState DownloadState::done(QString path)
{
    return DownloadState(Kind::Done, 0, std::move(path));
}

DownloadState DownloadState::failed(QString message)
{
    return DownloadState(Kind::Failed, 0, std::move(message));
}

DownloadState DownloadState::idle()
{
    return DownloadState();
}

DownloadState DownloadState::queued()
{
    return DownloadState(Kind::Queued, 0, QString());
}

QString describe(const DownloadState &state)
{
    switch (state.kind()) {
    case DownloadState::Kind::Downloading:
        return QStringLiteral("downloading(%1)").arg(state.fraction());
    case DownloadState::Kind::Paused:
        return QStringLiteral("paused(%1)").arg(state.fraction());
    case DownloadState::Kind::Done:
        return QStringLiteral("done(%1)").arg(state.path());
    case DownloadState::Kind::Failed:
        return QStringLiteral("failed(%1)").arg(state.message());
    case DownloadState::Kind::Idle:
        return QStringLiteral("idle");
    case DownloadState::Kind::Queued:
        return QStringLiteral("queued");
    }
    return QString();
}

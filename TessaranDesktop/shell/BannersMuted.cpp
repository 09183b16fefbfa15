/*
 * Keeps one process-wide flag, which starts out muted in a mock login run.
 */
#include "shell/BannersMuted.h"

#include "client/LaunchArgs.h"

namespace {

bool &flag()
{
    static bool muted = isMockLoginRun();
    return muted;
}

} // namespace

bool bannersMuted()
{
    return flag();
}

void setBannersMuted(bool muted)
{
    flag() = muted;
}

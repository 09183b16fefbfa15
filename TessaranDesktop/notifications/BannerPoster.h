#pragma once

#include <QString>

#include <optional>

// Posts the desktop banners that finished work announces. The outputs store
// holds one; tests hand in a recording poster.
class BannerPoster
{
public:
    virtual ~BannerPoster() = default;
    // A video finished compositing.
    virtual void compositeDone(const QString &title) = 0;
    // A video task failed.
    virtual void taskFailed(const QString &title) = 0;
    // Every task of a batch ended; produced is the number of finished videos
    // when known.
    virtual void batchDone(const QString &name, std::optional<int> produced) = 0;
};

#pragma once

#include "copywriting/LinkInfoService.h"

// The scripted link lookup: never fails; facts made from the link's last two
// characters (the whole link when shorter). Answers after one turn of the
// event loop.
class MockLinkInfoService final : public LinkInfoService
{
public:
    QCoro::Task<LinkVideoInfo> fetchVideoInfo(QString link, CancelToken cancel = CancelToken()) override;

    static LinkVideoInfo sampleInfo(const QString &link);
    static QString sampleCreator();
};

#pragma once

#include "videoservice/VideoService.h"

// The uploader of a store whose video service does not upload assets: every
// operation fails at once with a business error, code 5000, naming what is
// missing.
class UnimplementedAssetsUploader final : public AssetsUploading
{
public:
    QCoro::Task<void> uploadTriview(quint64 avatarId, QString front, QString left, QString right,
                                    CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> uploadVoice(quint64 avatarId, QString file, qint64 durationSec, QString source,
                                  CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> uploadScene(quint64 tpaId, QString name, QString file,
                                     CancelToken cancel = CancelToken()) override;
    QCoro::Task<void> deleteScene(quint64 sceneId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<QString> renameScene(quint64 sceneId, QString name, CancelToken cancel = CancelToken()) override;
};

// The given uploader, else the video service when it uploads assets, else a
// new UnimplementedAssetsUploader.
std::shared_ptr<AssetsUploading> resolveAssetsUploader(const std::shared_ptr<VideoService> &video,
                                                       std::shared_ptr<AssetsUploading> uploader);

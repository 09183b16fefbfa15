/*
 * Stands in for asset uploading where no real uploader is at hand, and picks the uploader to use.
 * Each operation ends in a business error that reaches the caller through the task it awaits.
 */
#include "assets/UnimplementedAssetsUploader.h"

#include "client/APIError.h"

namespace {

constexpr qint64 kUnimplemented = 5000;

} // namespace

QCoro::Task<void> UnimplementedAssetsUploader::uploadTriview(quint64, QString, QString, QString, CancelToken)
{
    throw APIError::business(kUnimplemented, QStringLiteral("人脸三张上传未实装"));
    // Not reached, but the co_return makes this function a coroutine: the error is kept in the
    // task and thrown at co_await, not at the call.
    co_return;
}

QCoro::Task<void> UnimplementedAssetsUploader::uploadVoice(quint64, QString, qint64, QString, CancelToken)
{
    throw APIError::business(kUnimplemented, QStringLiteral("音色上传未实装"));
    co_return;
}

QCoro::Task<quint64> UnimplementedAssetsUploader::uploadScene(quint64, QString, QString, CancelToken)
{
    throw APIError::business(kUnimplemented, QStringLiteral("场景上传未实装"));
    co_return quint64(0);
}

QCoro::Task<void> UnimplementedAssetsUploader::deleteScene(quint64, CancelToken)
{
    throw APIError::business(kUnimplemented, QStringLiteral("场景删除未实装"));
    co_return;
}

QCoro::Task<QString> UnimplementedAssetsUploader::renameScene(quint64, QString, CancelToken)
{
    throw APIError::business(kUnimplemented, QStringLiteral("场景改名未实装"));
    co_return QString();
}

std::shared_ptr<AssetsUploading> resolveAssetsUploader(const std::shared_ptr<VideoService> &video,
                                                       std::shared_ptr<AssetsUploading> uploader)
{
    if (uploader)
        return uploader;
    if (auto served = std::dynamic_pointer_cast<AssetsUploading>(video))
        return served;
    return std::make_shared<UnimplementedAssetsUploader>();
}

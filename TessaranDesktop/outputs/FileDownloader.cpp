/*
 * Chooses the downloader behind the FileDownloader interface, the stub in scripted mode and HTTP
 * otherwise, and passes the question of the folder on to DownloadNaming.
 */
#include "outputs/FileDownloader.h"

#include "client/SettingsFiles.h"
#include "outputs/DownloadNaming.h"
#include "outputs/HTTPFileDownloader.h"
#include "outputs/StubFileDownloader.h"

#include <QSettings>
#include <QStringList>

std::shared_ptr<FileDownloader> makeFileDownloader(bool scriptedMode, Clock *clock)
{
    if (scriptedMode)
        return std::make_shared<StubFileDownloader>(clock);
    SettingsFiles::guardDefault();
    // Read once, here: a later change of the settings reaches only a downloader made after it.
    const QSettings settings;
    return std::make_shared<HTTPFileDownloader>(clock, HTTPFileDownloader::Limits::fromSettings(settings));
}

std::optional<QString> usableOutputsRoot(const QStringList &arguments,
                                         const std::function<std::optional<QString>()> &privateFolder)
{
    return DownloadNaming::outputsRootPath(arguments, privateFolder);
}

QString noPrivateFolderDownloadText()
{
    return QStringLiteral("没有可用的私有临时文件夹,演示模式不下载成片");
}

#pragma once

#include "client/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// A file-system failure of a download: the folder could not be made, the
// file could not be written or committed, or the destination lies outside
// the download folder.
class DownloadWriteError final : public std::exception
{
public:
    const char *what() const noexcept override { return "download write error"; }
};

// Moves one remote video into a file.
//
// The downloader makes the destination's folder (and fails with
// DownloadWriteError when it cannot). When download() returns, destination
// holds the complete file (or already
// held a file with content). onProgress is called on the calling thread,
// from the event loop, with fractions within 0...1, and with 1.0 at the
// end of a successful call. A cancelled token ends the call with
// APIError::cancelled() and leaves no file. An HTTP answer outside 2xx is
// APIError::http(status); a transport failure, a time-out or a body shorter
// than announced is APIError::network; a file-system failure is
// DownloadWriteError.
class FileDownloader
{
public:
    using Progress = std::function<void(double fraction)>;

    virtual ~FileDownloader() = default;
    virtual QCoro::Task<void> download(QUrl url, QString destination, Progress onProgress,
                                       CancelToken cancel = CancelToken()) = 0;
    // Stops every transfer before it returns, without a turn of the event
    // loop (its owner's end may come after the last one): each ends as
    // cancelled, leaves no file, and its caller has resumed by then; later
    // calls of download() end cancelled at once. Nothing to stop by default.
    virtual void shutdown() {}
};

// The stub in the scripted mode (scriptedMode, the period's; 0.06 s steps),
// else the HTTP downloader; either waits on clock (its owner's).
std::shared_ptr<FileDownloader> makeFileDownloader(bool scriptedMode, Clock *clock);

// The default download folder of this run (DownloadNaming::outputsRootPath),
// except with "-uiTestMockLogin" when privateFolder gives none: the scripted
// downloads go only inside this user's private temporary folder, never into
// a folder of that name another user could have made, so there is none.
std::optional<QString> usableOutputsRoot(const QStringList &arguments,
                                         const std::function<std::optional<QString>()> &privateFolder);
// What a download asked for without a usable folder says.
QString noPrivateFolderDownloadText();

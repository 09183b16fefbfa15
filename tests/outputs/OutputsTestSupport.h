#pragma once

#include "client/APIError.h"
#include "client/CancelToken.h"
#include "client/TextClipboard.h"
#include "notifications/BannerPoster.h"
#include "outputs/FileDownloader.h"
#include "support/Settle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSaveFile>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace OutputsTest {

// The banners a store posted, in order.
class RecordingPoster final : public BannerPoster
{
public:
    struct Post
    {
        QString kind; // "composite", "failed", "batch"
        QString text;
        std::optional<int> produced;
        bool operator==(const Post &) const = default;
    };

    void compositeDone(const QString &title) override { posts.append({QStringLiteral("composite"), title, {}}); }
    void taskFailed(const QString &title) override { posts.append({QStringLiteral("failed"), title, {}}); }
    void batchDone(const QString &name, std::optional<int> produced) override
    {
        posts.append({QStringLiteral("batch"), name, produced});
    }

    QList<Post> posts;
};

class RecordingClipboard final : public TextClipboard
{
public:
    void copy(const QString &text) override { copies.append(text); }
    QStringList copies;
};

// A downloader the test drives by hand. Each call waits until the test ends
// it; a cancelled call ends with the cancellation on a later turn of the
// event loop (unless answerCancellation is off: then the test ends it).
class FakeDownloader final : public FileDownloader
{
public:
    struct Call
    {
        QUrl url;
        QString destination;
        Progress progress;
        CancelToken cancel;
        std::function<void()> resume;
        std::exception_ptr outcome;
        bool ended = false;
    };

    QCoro::Task<void> download(QUrl url, QString destination, Progress onProgress, CancelToken cancel) override
    {
        // As every downloader does: it makes the destination's folder.
        if (makeFolders && !QDir().mkpath(QFileInfo(destination).absolutePath()))
            throw DownloadWriteError();
        auto call = std::make_shared<Call>();
        call->url = url;
        call->destination = destination;
        call->progress = std::move(onProgress);
        call->cancel = cancel;
        calls.push_back(call);
        if (answerCancellation) {
            const std::weak_ptr<Call> weak = call; // the call holds the token
            cancel.onCancel([weak] {
                if (const auto strong = weak.lock())
                    end(strong, std::make_exception_ptr(APIError::cancelled()));
            });
        }
        const bool write = writeFiles;
        const auto start = [call](std::function<void()> done) { call->resume = std::move(done); };
        co_await awaitCallback(start);
        if (call->outcome)
            std::rethrow_exception(call->outcome);
        if (write) {
            QSaveFile file(call->destination);
            if (file.open(QIODevice::WriteOnly)) {
                file.write("video");
                file.commit();
            }
        }
    }

    static void end(const std::shared_ptr<Call> &call, std::exception_ptr outcome)
    {
        if (call->ended)
            return;
        call->ended = true;
        call->outcome = std::move(outcome);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [call] { if (call->resume) call->resume(); }, Qt::QueuedConnection);
    }

    void succeed(int i) { end(calls.at(std::size_t(i)), nullptr); }
    template<class E>
    void fail(int i, E error)
    {
        end(calls.at(std::size_t(i)), std::make_exception_ptr(error));
    }
    void cancelled(int i) { end(calls.at(std::size_t(i)), std::make_exception_ptr(APIError::cancelled())); }
    // Ends every call still open with the cancellation.
    void endAll()
    {
        for (const auto &call : calls)
            end(call, std::make_exception_ptr(APIError::cancelled()));
        Settle::runPending();
    }

    int openCount() const
    {
        int n = 0;
        for (const auto &call : calls)
            n += call->ended ? 0 : 1;
        return n;
    }

    std::vector<std::shared_ptr<Call>> calls;
    bool answerCancellation = true;
    bool writeFiles = false;
    // Off: the folder is left alone (to see what the caller made).
    bool makeFolders = true;
};

} // namespace OutputsTest

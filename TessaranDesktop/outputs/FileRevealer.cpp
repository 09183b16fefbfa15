/*
 * Asks the desktop's file manager over D-Bus to show an item and opens the folder itself when that
 * fails. reveal() sends the request without waiting and hands the result to one handler, whether
 * the call has already finished or a watcher reports it later.
 */
#include "outputs/FileRevealer.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>

FileRevealer::FileRevealer(QDBusConnection bus, Opener opener, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_opener(opener ? std::move(opener) : Opener([](const QUrl &folder) { return QDesktopServices::openUrl(folder); }))
{
}

FileRevealer::~FileRevealer() = default;

FileRevealer &FileRevealer::shared()
{
    static QPointer<FileRevealer> revealer;
    // The application object owns the revealer and deletes it at its own end; the QPointer then
    // reads null instead of dangling.
    if (!revealer)
        revealer = new FileRevealer(QDBusConnection::sessionBus(), Opener(), QCoreApplication::instance());
    return *revealer;
}

QUrl FileRevealer::fallbackFolder(const QString &path)
{
    const QFileInfo info(path);
    // A path that does not exist counts as a file: a missing /v/a.mp4 still gives /v.
    return QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
}

void FileRevealer::reveal(const QString &path, std::function<void()> onNotShown)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, service, QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)}
         << QString();
    const QDBusPendingCall pending = m_bus.asyncCall(call, timeoutMs);
    const auto handle = [this, path, onNotShown = std::move(onNotShown)](bool failed) {
        if (!failed) {
            Q_EMIT revealed(path, true);
            return;
        }
        if (m_opener(fallbackFolder(path))) {
            Q_EMIT revealed(path, false);
            return;
        }
        if (onNotShown)
            onNotShown();
    };
    // Without a bus the call has failed already and no watcher would
    // report it: handled on a later turn all the same.
    if (pending.isFinished()) {
        const bool failed = pending.isError();
        // With this as the context, the queued handler is dropped if the revealer is destroyed
        // first.
        QMetaObject::invokeMethod(this, [handle, failed] { handle(failed); }, Qt::QueuedConnection);
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, handle] {
        // Deferred because the watcher is still emitting its signal and is read once more below.
        watcher->deleteLater();
        handle(watcher->isError());
    });
}

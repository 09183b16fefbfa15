#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

// Shows a file selected (or a folder) in the desktop's file manager: the
// org.freedesktop.FileManager1 ShowItems request, sent without waiting;
// when nobody owns that name or the request fails, the folder is opened
// through the opener (QDesktopServices by default). When the opener cannot
// open it either, the caller hears so. Never runs a shell. Main thread only.
class FileRevealer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileRevealer)

public:
    // Opens a folder; false when nothing could open it.
    using Opener = std::function<bool(const QUrl &folder)>;

    static inline const QString service = QStringLiteral("org.freedesktop.FileManager1");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");
    static constexpr int timeoutMs = 5000;

    // opener: none uses QDesktopServices::openUrl.
    explicit FileRevealer(QDBusConnection bus = QDBusConnection::sessionBus(), Opener opener = Opener(),
                          QObject *parent = nullptr);
    ~FileRevealer() override;

    // The program's revealer on the session bus.
    static FileRevealer &shared();

    // Asks the file manager to show path (a file is shown selected).
    // onNotShown runs, on a later turn, when neither the file manager nor the
    // opener could show it.
    void reveal(const QString &path, std::function<void()> onNotShown = {});

    // The folder the fallback opens: path itself when it is a folder, else
    // the folder holding it.
    static QUrl fallbackFolder(const QString &path);

Q_SIGNALS:
    // A reveal was handled: by the file manager, or by the fallback opener.
    void revealed(const QString &path, bool byFileManager);

private:
    QDBusConnection m_bus;
    Opener m_opener;
};

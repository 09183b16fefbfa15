#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh folder for local sockets, inside the test's runtime folder: CTest
// points XDG_RUNTIME_DIR at a short private folder (tests/CMakeLists.txt),
// while TMPDIR sits in the build tree, whose path may be too long for a
// socket (a Unix socket's path holds at most 107 bytes).
class SocketFolder final
{
public:
    SocketFolder()
        : m_dir(root() + QStringLiteral("/s-XXXXXX"))
    {
    }
    Q_DISABLE_COPY_MOVE(SocketFolder)

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    static QString root()
    {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        return runtime.isEmpty() ? QStringLiteral("/tmp") : runtime;
    }

    QTemporaryDir m_dir;
};

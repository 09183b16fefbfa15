#include "client/LedgerJournal.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LedgerJournal {

namespace {

const QString kOp = QStringLiteral("op");
const QString kPut = QStringLiteral("put");
const QString kDel = QStringLiteral("del");
const QString kOwner = QStringLiteral("owner");
const QString kKind = QStringLiteral("kind");
const QString kKey = QStringLiteral("key");
const QString kData = QStringLiteral("data");
const QString kSentAt = QStringLiteral("sent_at");
const QString kLostAt = QStringLiteral("lost_at");
const QString kCut = QStringLiteral("cut");

// An owner, kind or key longer than this is no entry the program wrote.
constexpr int kMaxNameLength = 200;
// Reads and writes go in pieces of this size.
constexpr qsizetype kChunk = 256 * 1024;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QString timeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime timeOf(const QJsonObject &o, const QString &key)
{
    const QString text = o.value(key).toString();
    if (!text.endsWith(QLatin1Char('Z')))
        return {};
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// ---- bounds ----

QString cutText(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype keep = limit - 1;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QChar(0x2026);
}

QJsonValue boundValue(const QJsonValue &value, int textLimit, int itemLimit, int depth)
{
    switch (value.type()) {
    case QJsonValue::String:
        return cutText(value.toString(), textLimit);
    case QJsonValue::Array: {
        if (depth >= maxDepth)
            return QJsonValue();
        const QJsonArray array = value.toArray();
        QJsonArray out;
        for (qsizetype i = 0; i < std::min<qsizetype>(array.size(), itemLimit); ++i)
            out.append(boundValue(array.at(i), textLimit, itemLimit, depth + 1));
        return out;
    }
    case QJsonValue::Object: {
        if (depth >= maxDepth)
            return QJsonValue();
        const QJsonObject object = value.toObject();
        QJsonObject out;
        int items = 0;
        for (auto it = object.begin(); it != object.end() && items < itemLimit; ++it, ++items)
            out.insert(cutText(it.key(), textLimit), boundValue(it.value(), textLimit, itemLimit, depth + 1));
        return out;
    }
    default:
        return value;
    }
}

// Whether the value needs cutting: a text, list or object over the limits.
bool overLimits(const QJsonValue &value, int depth)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString().size() > maxTextLength;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        if (depth >= maxDepth || array.size() > maxItems)
            return true;
        for (const QJsonValue &item : array) {
            if (overLimits(item, depth + 1))
                return true;
        }
        return false;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (depth >= maxDepth || object.size() > maxItems)
            return true;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key().size() > maxTextLength || overLimits(it.value(), depth + 1))
                return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// An upper bound of the value's bytes in a line (a UTF-16 unit is at most 6
// bytes escaped).
qsizetype estimate(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return 6 * value.toString().size() + 2;
    case QJsonValue::Array: {
        qsizetype sum = 2;
        for (const QJsonValue &item : value.toArray())
            sum += estimate(item) + 1;
        return sum;
    }
    case QJsonValue::Object: {
        qsizetype sum = 2;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            sum += 6 * it.key().size() + 4 + estimate(it.value());
        return sum;
    }
    default:
        return 32;
    }
}

// ---- lines ----

// What a journal's text holds: its entries in the order they were last
// written, and how many lines it has.
struct Parsed
{
    QList<LedgerEntry> entries;
    qint64 lines = 0;
};

QString idOf(const QString &owner, const QString &kind, const QString &key)
{
    return owner + QLatin1Char('\n') + kind + QLatin1Char('\n') + key;
}

Parsed parse(const QByteArray &content)
{
    Parsed out;
    QHash<QString, qsizetype> at;
    QList<std::optional<LedgerEntry>> order;
    qsizetype from = 0;
    while (from < content.size()) {
        const qsizetype end = content.indexOf('\n', from);
        // A last line without its end was cut short (a crash, a full disk):
        // it is no line.
        if (end < 0)
            break;
        const QByteArray line = QByteArray::fromRawData(content.constData() + from, end - from);
        from = end + 1;
        ++out.lines;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject())
            continue;
        const QJsonObject o = doc.object();
        const QString owner = o.value(kOwner).toString();
        const QString kind = o.value(kKind).toString();
        const QString key = o.value(kKey).toString();
        if (kind.isEmpty() || key.isEmpty() || kind.size() > kMaxNameLength || key.size() > kMaxNameLength
            || owner.size() > kMaxNameLength)
            continue;
        const QString id = idOf(owner, kind, key);
        const QString op = o.value(kOp).toString();
        if (op == kDel) {
            if (const auto it = at.constFind(id); it != at.cend()) {
                order[*it].reset();
                at.erase(it);
            }
        } else if (op == kPut) {
            LedgerEntry e{kind, key, o.value(kData).toObject(), timeOf(o, kSentAt), timeOf(o, kLostAt), owner};
            if (!e.sentAt.isValid())
                continue;
            if (const auto it = at.constFind(id); it != at.cend())
                order[*it].reset();
            at.insert(id, order.size());
            order.append(std::move(e));
        }
    }
    out.entries.reserve(at.size());
    for (auto &e : order) {
        if (e)
            out.entries.append(std::move(*e));
    }
    return out;
}

// Keeps the newest maxEntries, each bounded; how many went.
quint64 keepNewest(QList<LedgerEntry> &entries, int maxEntries)
{
    quint64 trimmed = 0;
    if (entries.size() > maxEntries) {
        trimmed = quint64(entries.size() - maxEntries);
        entries.remove(0, entries.size() - maxEntries);
    }
    for (LedgerEntry &e : entries)
        bound(e);
    return trimmed;
}

// ---- the file ----

bool isOwnRegular(const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// Moves what is at the path aside under a name of its own (nothing is
// replaced): the name, or none when it could not be moved.
QString setAside(const QString &path, const char *reason)
{
    for (int n = 1; n < 100; ++n) {
        QString candidate = path + QLatin1Char('.') + QLatin1String(reason);
        if (n > 1)
            candidate += QLatin1Char('-') + QString::number(n);
        struct stat st {};
        if (::lstat(native(candidate).constData(), &st) == 0 || errno != ENOENT)
            continue;
        if (::rename(native(path).constData(), native(candidate).constData()) == 0)
            return candidate;
        return {};
    }
    return {};
}

// The journal's lock: a file beside it, held with flock while the journal is
// read or written. Anything but a regular file of the user's own in its
// place is set aside.
class Lock final
{
public:
    Lock() = default;
    ~Lock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Q_DISABLE_COPY_MOVE(Lock)

    bool take(const QString &journal, int waitMs)
    {
        const QString path = journal + QStringLiteral(".lock");
        for (int attempt = 0; attempt < 2 && m_fd < 0; ++attempt) {
            const int fd = ::open(native(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                  0600);
            struct stat st {};
            if (fd >= 0 && ::fstat(fd, &st) == 0 && isOwnRegular(st)) {
                m_fd = fd;
                break;
            }
            if (fd >= 0)
                ::close(fd);
            else if (errno != ELOOP && errno != EISDIR && errno != ENXIO)
                return false;
            if (attempt > 0 || setAside(path, "aside").isEmpty())
                return false;
        }
        if (m_fd < 0)
            return false;
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (waited.elapsed() > waitMs)
                return false;
            ::usleep(2000);
        }
    }

private:
    int m_fd = -1;
};

// Opens the journal (flags: how), only ever a regular file of the user's
// own, without following a link or waiting on a FIFO; anything else in its
// place is set aside (asideAs) and, when flags create, a new one made.
// -1 with errno set when it cannot be.
int openJournal(const QString &path, int flags, QString *asideAs)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(native(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && isOwnRegular(st)) {
                if ((st.st_mode & 0777) != 0600)
                    ::fchmod(fd, 0600);
                // Reads and writes of a regular file never wait anyway.
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                return fd;
            }
            ::close(fd);
        } else if (errno != ELOOP && errno != EISDIR && errno != ENXIO && errno != EWOULDBLOCK) {
            return -1;
        }
        if (attempt > 0)
            break;
        const QString aside = setAside(path, "aside");
        if (aside.isEmpty())
            return -1;
        if (asideAs)
            *asideAs = aside;
        if (!(flags & O_CREAT)) {
            errno = ENOENT;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// Reads [from, to) of the file; false (errno set) on a read error, with
// what was read before it in bytes.
bool readRange(int fd, qint64 from, qint64 to, QByteArray &bytes)
{
    bytes.resize(to - from);
    qint64 at = 0;
    while (from + at < to) {
        const ssize_t n = ::pread(fd, bytes.data() + at, size_t(std::min<qint64>(kChunk, to - from - at)), from + at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            bytes.resize(at);
            errno = error;
            return false;
        }
        // Shorter than it was: what there is.
        if (n == 0)
            break;
        at += n;
    }
    bytes.resize(at);
    return true;
}

// The file's text to read: all of it, or its last maxBytes from a line's
// start. False on a read error (what was read is in bytes).
bool readTail(int fd, qint64 size, qint64 maxBytes, QByteArray &bytes)
{
    if (size <= maxBytes)
        return readRange(fd, 0, size, bytes);
    // One byte before the tail: a line starts at the tail only after a line
    // end.
    const bool ok = readRange(fd, size - maxBytes - 1, size, bytes);
    const qsizetype start = bytes.indexOf('\n');
    bytes = start < 0 ? QByteArray() : bytes.mid(start + 1);
    return ok;
}

// The length of the file up to its last whole line (0 when it has none).
qint64 wholeLinesLength(int fd, qint64 size)
{
    QByteArray piece;
    qint64 to = size;
    while (to > 0) {
        const qint64 from = std::max<qint64>(0, to - kChunk);
        if (!readRange(fd, from, to, piece))
            return -1;
        const qsizetype at = piece.lastIndexOf('\n');
        if (at >= 0)
            return from + at + 1;
        to = from;
    }
    return 0;
}

// Writes the entries whole in the journal's place (DurableFile::Writer).
Written writeEntries(const QString &path, const QList<LedgerEntry> &entries)
{
    Written out;
    DurableFile::Writer writer(path, DurableFile::Access::ownerOnly);
    bool ok = writer.open() && writer.write(headerLine());
    QByteArray chunk;
    for (const LedgerEntry &e : entries) {
        if (!ok)
            break;
        chunk += lineOf(Change{true, e});
        if (chunk.size() >= kChunk)
            ok = writer.write(std::exchange(chunk, {}));
    }
    ok = ok && writer.write(chunk) && writer.commit();
    out.ok = ok;
    out.compacted = ok;
    out.lines = ok ? entries.size() + 1 : 0;
    if (!ok) {
        out.failure = writer.failure();
        out.problem = writer.errorString();
    }
    return out;
}

Written failedWith(int error, const QString &what)
{
    Written out;
    out.failure = DurableFile::failureOf(error);
    out.problem = what + QStringLiteral(": ") + errorText(error);
    return out;
}

} // namespace

// ---- lines and bounds ----

QByteArray headerLine()
{
    return QByteArrayLiteral("{\"charged_requests\":1}\n");
}

QByteArray lineOf(const Change &change)
{
    const LedgerEntry &e = change.entry;
    QJsonObject o{{kOp, change.put ? kPut : kDel}, {kKind, e.kind}, {kKey, e.key}};
    if (!e.owner.isEmpty())
        o.insert(kOwner, e.owner);
    if (change.put) {
        o.insert(kData, e.data);
        o.insert(kSentAt, timeText(e.sentAt));
        if (e.lostAt.isValid())
            o.insert(kLostAt, timeText(e.lostAt));
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray linesOf(const QList<Change> &changes)
{
    QByteArray out;
    for (const Change &change : changes)
        out += lineOf(change);
    return out;
}

void bound(LedgerEntry &entry)
{
    const QJsonValue data(entry.data);
    if (overLimits(data, 0))
        entry.data = boundValue(data, maxTextLength, maxItems, 0).toObject();
    // Room for the line's own fields: names, times, the owner.
    const qsizetype fields = 6 * (entry.owner.size() + entry.kind.size() + entry.key.size()) + 160;
    if (estimate(QJsonValue(entry.data)) + fields <= maxLineBytes)
        return;
    if (lineOf(Change{true, entry}).size() <= maxLineBytes)
        return;
    entry.data = boundValue(QJsonValue(entry.data), 32, 8, 0).toObject();
    if (lineOf(Change{true, entry}).size() <= maxLineBytes)
        return;
    entry.data = QJsonObject{{kCut, true}};
}

// ---- the file ----

Read read(const QString &path, int maxEntries, qint64 maxBytes)
{
    Read out;
    const QString folder = QFileInfo(path).absolutePath();
    if (!DurableFile::makeFolder(folder, DurableFile::Access::ownerOnly)) {
        // No folder, so no journal: nothing to keep from writing over.
        out.problem = QStringLiteral("could not make the folder %1: %2").arg(folder, errorText(errno));
        return out;
    }
    struct stat folderStat {};
    if (::stat(native(folder).constData(), &folderStat) == 0 && S_ISDIR(folderStat.st_mode)
        && folderStat.st_uid == ::geteuid() && (folderStat.st_mode & 077) != 0)
        ::chmod(native(folder).constData(), folderStat.st_mode & 0700);
    Lock lock;
    const bool locked = lock.take(path, lockWaitMs);
    const auto aside = [&](const char *reason, const QString &problem) {
        out.problem = problem;
        out.setAsideAs = locked ? setAside(path, reason) : QString();
        out.start = out.setAsideAs.isEmpty() ? Start::memoryOnly : Start::setAside;
    };

    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0) {
        if (errno == ENOENT)
            return out;
        // Whether a journal is there cannot even be told: never written over.
        out.start = Start::memoryOnly;
        out.problem = QStringLiteral("could not look at %1: %2").arg(path, errorText(errno));
        return out;
    }
    if (!isOwnRegular(st)) {
        aside("aside", QStringLiteral("%1 is not a file of the user's own").arg(path));
        return out;
    }
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {};
    if (fd < 0 || ::fstat(fd, &opened) != 0 || !isOwnRegular(opened) || opened.st_ino != st.st_ino
        || opened.st_dev != st.st_dev) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (fd < 0 && error == ENOENT)
            return out;
        aside("unreadable", QStringLiteral("could not open %1: %2").arg(path, errorText(error)));
        return out;
    }
    if ((opened.st_mode & 0777) != 0600)
        ::fchmod(fd, 0600);
    const bool oversized = opened.st_size > maxBytes;
    QByteArray content;
    const bool readWhole = readTail(fd, opened.st_size, maxBytes, content);
    const int readError = errno;
    ::close(fd);

    Parsed parsed = parse(content);
    content = QByteArray();
    out.trimmed = keepNewest(parsed.entries, maxEntries);
    out.entries = std::move(parsed.entries);
    out.lines = parsed.lines;
    out.start = Start::read;
    if (!readWhole) {
        // What could be read is kept; the rest is set aside with the file.
        aside("unreadable", QStringLiteral("could not read %1: %2").arg(path, errorText(readError)));
        return out;
    }
    if (!locked || (!oversized && out.trimmed == 0))
        return out;
    // Over the bound: the newest entries are written back in its place.
    if (oversized) {
        out.setAsideAs = setAside(path, "oversized");
        out.problem = QStringLiteral("%1 was over %2 bytes").arg(path).arg(maxBytes);
        if (out.setAsideAs.isEmpty()) {
            out.start = Start::memoryOnly;
            return out;
        }
        out.start = Start::setAside;
    }
    const Written written = writeEntries(path, out.entries);
    if (written.ok) {
        out.lines = written.lines;
    } else if (oversized) {
        // The original back in its place: read (and trimmed) again next time.
        ::rename(native(out.setAsideAs).constData(), native(path).constData());
        out.setAsideAs.clear();
        out.start = Start::read;
    }
    return out;
}

Written write(const QString &path, const QByteArray &lines, bool compact, int maxEntries, qint64 maxBytes)
{
    if (!DurableFile::makeFolder(QFileInfo(path).absolutePath(), DurableFile::Access::ownerOnly))
        return failedWith(errno, QStringLiteral("could not make the folder of ") + path);
    Lock lock;
    if (!lock.take(path, lockWaitMs)) {
        Written out = failedWith(errno ? errno : EWOULDBLOCK, QStringLiteral("could not lock ") + path);
        out.failure = DurableFile::Failure::other;
        return out;
    }
    QString asideAs;
    const int fd = openJournal(path, O_RDWR | O_APPEND | O_CREAT, &asideAs);
    if (fd < 0)
        return failedWith(errno, QStringLiteral("could not open ") + path);
    struct FdCloser
    {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return failedWith(errno, QStringLiteral("could not look at ") + path);
    qint64 size = st.st_size;
    // A line cut short (a refused write, a crash) goes before anything is
    // added, so that no line is glued to a fragment.
    if (size > 0) {
        char last = 0;
        if (::pread(fd, &last, 1, size - 1) != 1)
            return failedWith(errno, QStringLiteral("could not read ") + path);
        if (last != '\n') {
            const qint64 whole = wholeLinesLength(fd, size);
            if (whole < 0 || ::ftruncate(fd, whole) != 0)
                return failedWith(errno, QStringLiteral("could not cut the torn line of ") + path);
            size = whole;
        }
    }
    const QByteArray bytes = size == 0 ? headerLine() + lines : lines;
    const bool overBound = size + bytes.size() > maxBytes;
    if (compact || overBound) {
        QByteArray content;
        if (!readTail(fd, size, maxBytes, content))
            return failedWith(errno, QStringLiteral("could not read ") + path);
        content += lines;
        Parsed parsed = parse(content);
        content = QByteArray();
        const quint64 trimmed = keepNewest(parsed.entries, maxEntries);
        Written out = writeEntries(path, parsed.entries);
        out.trimmed = out.ok ? trimmed : 0;
        // A full disk may still take the lines alone.
        if (out.ok || out.failure != DurableFile::Failure::diskFull || overBound)
            return out;
    }
    if (!DurableFile::writeAll(fd, bytes) || ::fdatasync(fd) != 0) {
        const int error = errno;
        // What part of them the disk took goes again.
        if (::ftruncate(fd, size) == 0)
            ::fdatasync(fd);
        return failedWith(error, QStringLiteral("could not add to ") + path);
    }
    Written out;
    out.ok = true;
    out.appended = bytes.count('\n');
    return out;
}

} // namespace LedgerJournal

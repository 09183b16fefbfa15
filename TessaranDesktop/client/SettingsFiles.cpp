#include "client/SettingsFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace {

// One stretch of a settings file, as QSettings reads it: a run of blank
// space (line breaks included), a group's header, or a line holding a key
// and its value or a comment. The stretches of a file follow one another
// and cover it whole.
struct Entry
{
    enum class Kind { Blank, Header, Line };
    qsizetype start = 0;
    qsizetype end = 0;
    Kind kind = Kind::Line;
    qsizetype size() const { return end - start; }
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isBreak(char c)
{
    return c == '\n' || c == '\r';
}

// QSettings's own reading: a line goes on past a line break inside double
// quotes or right after a backslash (a backslash escapes the character after
// it, a break of two characters whole), and a semicolon outside quotes
// begins a comment that runs to the end of the line.
QList<Entry> entriesOf(QByteArrayView data, qsizetype from)
{
    QList<Entry> entries;
    const qsizetype n = data.size();
    qsizetype i = from;
    while (i < n) {
        const qsizetype start = i;
        if (isBlank(data[i])) {
            while (i < n && isBlank(data[i]))
                ++i;
            entries.append({start, i, Entry::Kind::Blank});
            continue;
        }
        const Entry::Kind kind = data[i] == '[' ? Entry::Kind::Header : Entry::Kind::Line;
        bool inQuotes = false;
        bool inComment = false;
        for (; i < n; ++i) {
            const char c = data[i];
            if (isBreak(c) && (inComment || !inQuotes))
                break;
            if (inComment)
                continue;
            if (c == '\\') {
                if (i + 2 < n && isBreak(data[i + 1]) && isBreak(data[i + 2]) && data[i + 1] != data[i + 2])
                    i += 2;
                else if (i + 1 < n)
                    ++i;
            } else if (c == '"') {
                inQuotes = !inQuotes;
            } else if (c == ';' && !inQuotes) {
                inComment = true;
            }
        }
        entries.append({start, i, kind});
    }
    return entries;
}

// Which entries stay: none longer than maxEntryBytes (a header that does
// takes its group's keys with it), then, while the rest is longer than
// maxFileBytes, not the longest of those longer than anything the program
// writes (maxProgramEntryBytes): what the program wrote always stays.
QList<bool> entriesKept(const QList<Entry> &entries)
{
    QList<bool> kept(entries.size(), true);
    // The header each entry belongs to (-1: before the first).
    QList<qsizetype> headerOf(entries.size(), -1);
    qsizetype header = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].kind == Entry::Kind::Header)
            header = i;
        headerOf[i] = header;
    }
    const auto dropGroup = [&](qsizetype headerIndex) {
        for (qsizetype i = headerIndex; i < entries.size() && (i == headerIndex || entries[i].kind != Entry::Kind::Header); ++i)
            kept[i] = kept[i] && entries[i].kind == Entry::Kind::Blank;
        kept[headerIndex] = false;
    };
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].size() <= SettingsFiles::maxEntryBytes)
            continue;
        if (entries[i].kind == Entry::Kind::Header)
            dropGroup(i);
        else
            kept[i] = false;
    }
    const auto keptBytes = [&] {
        qint64 sum = 0;
        for (qsizetype i = 0; i < entries.size(); ++i)
            sum += kept[i] ? entries[i].size() : 0;
        return sum;
    };
    qint64 total = keptBytes();
    if (total <= SettingsFiles::maxFileBytes)
        return kept;
    QList<qsizetype> longestFirst(entries.size());
    std::iota(longestFirst.begin(), longestFirst.end(), qsizetype(0));
    std::stable_sort(longestFirst.begin(), longestFirst.end(),
                     [&entries](qsizetype a, qsizetype b) { return entries[a].size() > entries[b].size(); });
    for (const qsizetype i : std::as_const(longestFirst)) {
        if (total <= SettingsFiles::maxFileBytes || entries[i].size() <= SettingsFiles::maxProgramEntryBytes)
            break;
        if (!kept[i])
            continue;
        if (entries[i].kind == Entry::Kind::Header) {
            dropGroup(i);
            total = keptBytes();
        } else {
            kept[i] = false;
            total -= entries[i].size();
        }
    }
    return kept;
}

// A name beside path that no file has yet.
QString freeCopyName(const QString &path)
{
    const QString base = path + QStringLiteral(".oversized");
    QString name = base;
    for (int n = 1; QFileInfo::exists(name); ++n)
        name = base + QLatin1Char('.') + QString::number(n);
    return name;
}

void sayNotSetAside(const QString &path, const QString &why)
{
    qWarning().noquote() << "[Settings]" << path << "holds entries longer than the program writes; they could not be set aside:"
                         << why;
}

} // namespace

SettingsFiles::Checked SettingsFiles::check(const QString &path)
{
    Checked out;
    const QFileInfo info(path);
    if (!info.isFile())
        return out;
    // A link's own file is the one cleaned.
    const QString target = info.canonicalFilePath();
    const qint64 size = QFileInfo(target).size();
    if (size <= maxEntryBytes)
        return out;
    const QFile::Permissions permissions = QFileInfo(target).permissions();
    QFile original(target);
    if (!original.open(QIODevice::ReadOnly))
        return out; // QSettings cannot read it either

    if (size > maxScanBytes) {
        original.close();
        const QString copy = freeCopyName(target);
        if (!QFile::rename(target, copy)) {
            sayNotSetAside(target, QStringLiteral("the file could not be renamed"));
            return out;
        }
        qWarning().noquote() << "[Settings]" << target << "is" << size
                             << "bytes long, far longer than the program writes: set aside whole as" << copy;
        out.entriesSetAside = -1;
        out.keptCopy = copy;
        return out;
    }

    QByteArray readBytes;
    const uchar *mapped = original.map(0, size);
    if (!mapped)
        readBytes = original.readAll();
    const QByteArrayView data = mapped ? QByteArrayView(mapped, size) : QByteArrayView(readBytes);
    // QSettings skips a UTF-8 byte-order mark.
    const qsizetype from = data.startsWith("\xef\xbb\xbf") ? 3 : 0;
    const QList<Entry> entries = entriesOf(data, from);
    const QList<bool> kept = entriesKept(entries);
    int setAside = 0;
    for (qsizetype i = 0; i < entries.size(); ++i)
        setAside += !kept[i] && entries[i].kind != Entry::Kind::Blank ? 1 : 0;
    if (std::all_of(kept.cbegin(), kept.cend(), [](bool k) { return k; }))
        return out;

    QSaveFile cleaned(target);
    cleaned.setDirectWriteFallback(false);
    if (!cleaned.open(QIODevice::WriteOnly)) {
        sayNotSetAside(target, cleaned.errorString());
        return out;
    }
    bool written = cleaned.write(data.first(from).toByteArray()) == from;
    for (qsizetype i = 0; written && i < entries.size(); ++i) {
        if (kept[i]) {
            const QByteArrayView part = data.sliced(entries[i].start, entries[i].size());
            written = cleaned.write(part.data(), part.size()) == part.size();
        }
    }
    if (!written) {
        sayNotSetAside(target, cleaned.errorString());
        cleaned.cancelWriting();
        return out;
    }
    // The original keeps its name's place until the cleaned file takes it.
    const QString copy = freeCopyName(target);
    if (!QFile::rename(target, copy)) {
        sayNotSetAside(target, QStringLiteral("the file could not be renamed"));
        cleaned.cancelWriting();
        return out;
    }
    if (!cleaned.commit()) {
        sayNotSetAside(target, cleaned.errorString());
        QFile::rename(copy, target);
        return out;
    }
    QFile::setPermissions(target, permissions);
    qWarning().noquote() << "[Settings]" << target << "held" << setAside << "entries longer than the program writes:"
                         << "they are set aside, the file as it was is kept as" << copy;
    out.entriesSetAside = setAside;
    out.keptCopy = copy;
    return out;
}

QStringList SettingsFiles::filesOf(QSettings::Format format, const QString &organization, const QString &application)
{
    // QSettings names the file it writes, not the folders it reads from: a
    // probe under names no file has tells each scope's folder and the
    // format's file ending, and reads nothing.
    static const QString probeOrganization = QStringLiteral("cc.vusk.settings-probe");
    static const QString probeApplication = QStringLiteral("probe");
    const QString tail = QLatin1Char('/') + probeOrganization + QLatin1Char('/') + probeApplication;
    QStringList files;
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
        const QString probe = QSettings(format, scope, probeOrganization, probeApplication).fileName();
        const qsizetype at = probe.lastIndexOf(tail);
        if (at < 0)
            continue;
        const QString folder = probe.left(at) + QLatin1Char('/');
        const QString ending = probe.mid(at + tail.size());
        if (!application.isEmpty())
            files << folder + organization + QLatin1Char('/') + application + ending;
        files << folder + organization + ending;
    }
    return files;
}

void SettingsFiles::guard(QSettings::Format format, const QString &organization, const QString &application)
{
    static QMutex mutex;
    static QSet<QString> checked;
    const QMutexLocker lock(&mutex);
    for (const QString &file : filesOf(format, organization, application)) {
        if (checked.contains(file))
            continue;
        checked.insert(file);
        check(file);
    }
}

void SettingsFiles::guardDefault()
{
    guard(QSettings::defaultFormat(), QCoreApplication::organizationName(), QCoreApplication::applicationName());
}

#include "client/ChargeLedger.h"

#include "client/APIError.h"
#include "client/CancelToken.h"
#include "client/OnWorker.h"
#include "client/Spawn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>

#include <algorithm>

#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcLedger, "tessaran.ledger")

const QString kOp = QStringLiteral("op");
const QString kPut = QStringLiteral("put");
const QString kDel = QStringLiteral("del");
const QString kKind = QStringLiteral("kind");
const QString kKey = QStringLiteral("key");
const QString kData = QStringLiteral("data");
const QString kSentAt = QStringLiteral("sent_at");
const QString kLostAt = QStringLiteral("lost_at");
const QByteArray kHeader = QByteArrayLiteral("{\"charged_requests\":1}\n");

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

QByteArray putLine(const LedgerEntry &e)
{
    QJsonObject o{{kOp, kPut}, {kKind, e.kind}, {kKey, e.key}, {kData, e.data}, {kSentAt, timeText(e.sentAt)}};
    if (e.lostAt.isValid())
        o.insert(kLostAt, timeText(e.lostAt));
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray delLine(const QString &kind, const QString &key)
{
    return QJsonDocument(QJsonObject{{kOp, kDel}, {kKind, kind}, {kKey, key}}).toJson(QJsonDocument::Compact) + '\n';
}

// What the file holds: its entries in the order they were last written, and
// how many lines it has.
struct Journal
{
    QList<LedgerEntry> entries;
    qint64 lines = 0;
    bool readable = true;
    // The last line was cut short (a crash while writing it).
    bool torn = false;
};

Journal readJournal(const QString &path)
{
    Journal out;
    QFile file(path);
    if (!file.exists())
        return out;
    if (file.size() > ChargeLedger::maxFileBytes) {
        // Set aside unread: a file this long was not written by the ledger.
        const QString aside = path + QStringLiteral(".oversized");
        QFile::remove(aside);
        QFile::rename(path, aside);
        qCWarning(lcLedger) << "the ledger's file was too long and was set aside as" << aside;
        out.readable = false;
        return out;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        out.readable = false;
        return out;
    }
    QHash<QString, qsizetype> at;
    QList<std::optional<LedgerEntry>> order;
    while (!file.atEnd()) {
        // The file's size is bounded above; a limit given here would be
        // allocated whole for every line.
        const QByteArray line = file.readLine();
        ++out.lines;
        out.torn = !line.endsWith('\n');
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject())
            continue;
        const QJsonObject o = doc.object();
        const QString kind = o.value(kKind).toString();
        const QString key = o.value(kKey).toString();
        if (kind.isEmpty() || key.isEmpty())
            continue;
        const QString id = kind + QLatin1Char('\n') + key;
        const QString op = o.value(kOp).toString();
        if (op == kDel) {
            if (const auto it = at.constFind(id); it != at.cend()) {
                order[*it].reset();
                at.erase(it);
            }
        } else if (op == kPut) {
            LedgerEntry e{kind, key, o.value(kData).toObject(), timeOf(o, kSentAt), timeOf(o, kLostAt)};
            if (!e.sentAt.isValid())
                continue;
            if (const auto it = at.constFind(id); it != at.cend())
                order[*it].reset();
            at.insert(id, order.size());
            order.append(std::move(e));
        }
    }
    for (auto &e : order) {
        if (e)
            out.entries.append(std::move(*e));
    }
    return out;
}

bool appendLines(const QString &path, const QByteArray &bytes, bool header)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    if (header && file.size() == 0 && file.write(kHeader) != kHeader.size())
        return false;
    if (file.write(bytes) != bytes.size() || !file.flush())
        return false;
    return ::fdatasync(file.handle()) == 0;
}

bool writeWhole(const QString &path, const QList<LedgerEntry> &entries)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(kHeader);
    for (const LedgerEntry &e : entries)
        file.write(putLine(e));
    return file.commit();
}

} // namespace

ChargeLedger::ChargeLedger(const QString &path, QObject *parent)
    : QObject(parent)
    , m_path(path)
{
    if (m_path.isEmpty()) {
        m_loaded = true;
        return;
    }
    spawn(load(), "ChargeLedger::load");
}

ChargeLedger::~ChargeLedger()
{
    m_lifetime.end();
    for (const auto handle : std::as_const(m_loadWaiters))
        resumeLater(handle);
    for (const auto &waiter : m_writeWaiters)
        resumeLater(waiter.second);
}

QCoro::Task<void> ChargeLedger::load()
{
    const auto alive = m_lifetime.guard();
    const QString path = m_path;
    Journal journal = co_await runOnWorker([path] { return readJournal(path); });
    if (!alive)
        co_return;
    // Entries of the file were written by an earlier period or process: any
    // still on the wire then has lost its answer. They are older than
    // anything written here meanwhile.
    const quint64 fromFile = quint64(journal.entries.size());
    for (Held &h : m_entries)
        h.seq += fromFile;
    m_seq += fromFile;
    quint64 seq = 0;
    for (LedgerEntry &e : journal.entries) {
        ++seq;
        const QString key = id(e.kind, e.key);
        if (m_entries.contains(key) || m_removedEarly.contains(key))
            continue;
        if (!e.lostAt.isValid())
            e.lostAt = e.sentAt;
        m_entries.insert(key, Held{std::move(e), seq, 0});
    }
    m_removedEarly.clear();
    // A file that could not be read, or whose last line was cut short, is
    // written again whole before anything is appended to it.
    m_fileLines = journal.readable && !journal.torn ? journal.lines : -1;
    while (m_entries.size() > maxEntries) {
        auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                       [](const Held &a, const Held &b) { return a.seq < b.seq; });
        const LedgerEntry dropped = oldest->entry;
        m_entries.erase(oldest);
        Q_EMIT entryDropped(dropped);
    }
    m_loaded = true;
    const auto waiters = std::exchange(m_loadWaiters, {});
    for (const auto handle : waiters)
        resumeLater(handle);
    Q_EMIT loadedChanged();
    scheduleWrite();
}

QCoro::Task<void> ChargeLedger::loaded()
{
    if (m_loaded)
        co_return;
    struct Awaiter
    {
        ChargeLedger *ledger;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { ledger->m_loadWaiters.append(h); }
        void await_resume() const noexcept {}
    };
    Awaiter awaiter{this};
    co_await awaiter;
}

QCoro::Task<void> ChargeLedger::record(LedgerEntry entry)
{
    if (!entry.sentAt.isValid())
        entry.sentAt = QDateTime::currentDateTimeUtc();
    entry.lostAt = QDateTime();
    Held held{std::move(entry), 0, SessionPeriod::current()};
    queueLine(putLine(held.entry));
    const quint64 mark = m_queued;
    put(std::move(held));
    co_await waitWritten(mark);
}

void ChargeLedger::put(Held held)
{
    const QString kind = held.entry.kind;
    const QString key = held.entry.key;
    held.seq = ++m_seq;
    m_entries.insert(id(kind, key), std::move(held));
    if (m_loaded && m_entries.size() > maxEntries) {
        auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                       [](const Held &a, const Held &b) { return a.seq < b.seq; });
        const LedgerEntry dropped = oldest->entry;
        m_entries.erase(oldest);
        queueLine(delLine(dropped.kind, dropped.key));
        Q_EMIT entryDropped(dropped);
    }
    Q_EMIT changed(kind, key);
}

void ChargeLedger::markLost(const QString &kind, const QString &key, std::optional<QJsonObject> data,
                            const QDateTime &at)
{
    const auto it = m_entries.find(id(kind, key));
    if (it == m_entries.end() || (it->wirePeriod == 0 && it->entry.lostAt.isValid() && !data))
        return;
    if (data)
        it->entry.data = std::move(*data);
    it->wirePeriod = 0;
    it->entry.lostAt = at.isValid() ? at : QDateTime::currentDateTimeUtc();
    queueLine(putLine(it->entry));
    Q_EMIT changed(kind, key);
}

void ChargeLedger::keepLost(LedgerEntry entry)
{
    if (contains(entry.kind, entry.key))
        return;
    if (!entry.sentAt.isValid())
        entry.sentAt = QDateTime::currentDateTimeUtc();
    if (!entry.lostAt.isValid())
        entry.lostAt = entry.sentAt;
    m_removedEarly.remove(id(entry.kind, entry.key));
    Held held{std::move(entry), 0, 0};
    queueLine(putLine(held.entry));
    put(std::move(held));
}

void ChargeLedger::settle(const QString &kind, const QString &key)
{
    const QString k = id(kind, key);
    if (!m_loaded)
        m_removedEarly.insert(k);
    if (!m_entries.remove(k))
        return;
    queueLine(delLine(kind, key));
    Q_EMIT changed(kind, key);
}

bool ChargeLedger::answer(const QString &kind, const QString &key, const std::exception_ptr &error)
{
    const bool lost = isAnswerLost(error);
    if (lost)
        markLost(kind, key);
    else
        settle(kind, key);
    return lost;
}

std::optional<LedgerEntry> ChargeLedger::find(const QString &kind, const QString &key) const
{
    const auto it = m_entries.constFind(id(kind, key));
    if (it == m_entries.cend())
        return std::nullopt;
    return it->entry;
}

bool ChargeLedger::isOnWire(const QString &kind, const QString &key) const
{
    const auto it = m_entries.constFind(id(kind, key));
    return it != m_entries.cend() && it->wirePeriod != 0 && it->wirePeriod == SessionPeriod::current();
}

bool ChargeLedger::isLost(const QString &kind, const QString &key) const
{
    return contains(kind, key) && !isOnWire(kind, key);
}

QList<LedgerEntry> ChargeLedger::entries(const QString &kind) const
{
    return inOrder(kind);
}

QList<LedgerEntry> ChargeLedger::inOrder(const std::optional<QString> &kind) const
{
    QList<const Held *> held;
    if (!kind)
        held.reserve(m_entries.size());
    for (const Held &h : m_entries) {
        if (!kind || h.entry.kind == *kind)
            held.append(&h);
    }
    std::sort(held.begin(), held.end(), [](const Held *a, const Held *b) { return a->seq < b->seq; });
    QList<LedgerEntry> out;
    out.reserve(held.size());
    for (const Held *h : std::as_const(held))
        out.append(h->entry);
    return out;
}

void ChargeLedger::queueLine(const QByteArray &line)
{
    ++m_queued;
    if (m_path.isEmpty()) {
        m_written = m_queued;
        return;
    }
    m_pending += line;
    scheduleWrite();
}

void ChargeLedger::scheduleWrite()
{
    if (!m_loaded || m_writeScheduled || m_writing || m_path.isEmpty())
        return;
    if (m_pending.isEmpty() && m_fileLines >= 0) {
        wakeWaiters(m_queued);
        return;
    }
    m_writeScheduled = true;
    // Every change of this turn goes in one write.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_writeScheduled = false;
            spawn(writeQueued(), "ChargeLedger::writeQueued");
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> ChargeLedger::writeQueued()
{
    if (m_writing)
        co_return;
    const auto alive = m_lifetime.guard();
    m_writing = true;
    while (m_pending.size() > 0 || m_fileLines < 0) {
        const QByteArray bytes = std::exchange(m_pending, {});
        const quint64 mark = m_queued;
        const qint64 lines = bytes.count('\n');
        const QString path = m_path;
        bool ok = false;
        // Written whole again once the file holds twice the lines it needs
        // (or could not be read): the journal stays within a bound.
        if (m_fileLines < 0 || m_fileLines + lines > 2 * qint64(m_entries.size()) + 64) {
            QList<LedgerEntry> snapshot = inOrder(std::nullopt);
            const qint64 count = snapshot.size();
            ok = co_await runOnWorker([path, snapshot = std::move(snapshot)] { return writeWhole(path, snapshot); });
            if (!alive)
                co_return;
            if (ok)
                m_fileLines = count + 1;
        } else {
            const bool header = m_fileLines == 0;
            ok = co_await runOnWorker([path, bytes, header] { return appendLines(path, bytes, header); });
            if (!alive)
                co_return;
            if (ok)
                m_fileLines += lines + (header ? 1 : 0);
        }
        if (!ok) {
            // Written whole at the next change, from what is held here.
            qCWarning(lcLedger) << "the ledger could not be written to" << path;
            m_fileLines = -1;
            m_pending.clear();
            wakeWaiters(m_queued);
            break;
        }
        wakeWaiters(mark);
    }
    m_writing = false;
}

void ChargeLedger::wakeWaiters(quint64 upTo)
{
    m_written = std::max(m_written, upTo);
    auto due = std::stable_partition(m_writeWaiters.begin(), m_writeWaiters.end(),
                                     [upTo](const auto &w) { return w.first > upTo; });
    std::vector<std::coroutine_handle<>> wake;
    for (auto it = due; it != m_writeWaiters.end(); ++it)
        wake.push_back(it->second);
    m_writeWaiters.erase(due, m_writeWaiters.end());
    for (const auto handle : wake)
        resumeLater(handle);
}

QCoro::Task<void> ChargeLedger::waitWritten(quint64 mark)
{
    if (m_written >= mark)
        co_return;
    struct Awaiter
    {
        ChargeLedger *ledger;
        quint64 mark;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { ledger->m_writeWaiters.emplace_back(mark, h); }
        void await_resume() const noexcept {}
    };
    Awaiter awaiter{this, mark};
    co_await awaiter;
}

QCoro::Task<void> ChargeLedger::flushed()
{
    scheduleWrite();
    co_await waitWritten(m_queued);
}

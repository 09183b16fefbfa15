#include "client/ChargeLedger.h"

#include "client/APIError.h"
#include "client/Clock.h"
#include "client/OnWorker.h"
#include "client/SessionPeriodToken.h"
#include "client/Spawn.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcLedger, "tessaran.ledger")

const QString kOp = QStringLiteral("op");
const QString kPut = QStringLiteral("put");
const QString kDel = QStringLiteral("del");
const QString kOwner = QStringLiteral("owner");
const QString kKind = QStringLiteral("kind");
const QString kKey = QStringLiteral("key");
const QString kData = QStringLiteral("data");
const QString kSentAt = QStringLiteral("sent_at");
const QString kLostAt = QStringLiteral("lost_at");
const QByteArray kHeader = QByteArrayLiteral("{\"charged_requests\":1}\n");

// Entries recorded before the file is read are numbered from here, after
// everything the file can hold.
constexpr quint64 kBeforeLoadSeq = quint64(1) << 40;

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
    if (!e.owner.isEmpty())
        o.insert(kOwner, e.owner);
    if (e.lostAt.isValid())
        o.insert(kLostAt, timeText(e.lostAt));
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray delLine(const QString &owner, const QString &kind, const QString &key)
{
    QJsonObject o{{kOp, kDel}, {kKind, kind}, {kKey, key}};
    if (!owner.isEmpty())
        o.insert(kOwner, owner);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QString entryId(const QString &owner, const QString &kind, const QString &key)
{
    return owner + QLatin1Char('\n') + kind + QLatin1Char('\n') + key;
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
        const QString owner = o.value(kOwner).toString();
        const QString kind = o.value(kKind).toString();
        const QString key = o.value(kKey).toString();
        if (kind.isEmpty() || key.isEmpty())
            continue;
        const QString id = entryId(owner, kind, key);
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
    for (auto &e : order) {
        if (e)
            out.entries.append(std::move(*e));
    }
    return out;
}

struct Written
{
    bool ok = false;
    DurableFile::Failure failure = DurableFile::Failure::none;
};

Written appendLines(const QString &path, const QByteArray &bytes, bool header)
{
    Written out;
    out.ok = DurableFile::append(path, header ? kHeader + bytes : bytes, DurableFile::Access::ownerOnly, &out.failure);
    return out;
}

Written writeWhole(const QString &path, const QList<LedgerEntry> &entries)
{
    DurableFile::Writer writer(path, DurableFile::Access::ownerOnly);
    bool ok = writer.open() && writer.write(kHeader);
    QByteArray chunk;
    for (const LedgerEntry &e : entries) {
        if (!ok)
            break;
        chunk += putLine(e);
        if (chunk.size() > 64 * 1024)
            ok = writer.write(std::exchange(chunk, {}));
    }
    ok = ok && writer.write(chunk) && writer.commit();
    if (!ok)
        qCWarning(lcLedger) << writer.errorString();
    return Written{ok, ok ? DurableFile::Failure::none : writer.failure()};
}

} // namespace

ChargeLedger::ChargeLedger(const QString &path, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_seq(kBeforeLoadSeq)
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
    if (m_periodToken)
        m_periodToken->removeOnCancel(m_periodWatch);
    if (m_retryTimer && m_clock)
        m_clock->cancel(m_retryTimer);
    for (const auto handle : std::as_const(m_loadWaiters))
        resumeLater(handle);
    for (const auto handle : std::as_const(m_readyWaiters))
        resumeLater(handle);
    for (const auto &waiter : m_writeWaiters)
        resumeLater(waiter.second);
}

QString ChargeLedger::ownerKeyOf(const std::optional<QString> &enterpriseName)
{
    const QString name = enterpriseName.value_or(QString()).trimmed();
    // The name is kept nowhere: a hash of it, long enough to tell users
    // apart, short enough for every line.
    return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

// ---- owner and readiness ----

void ChargeLedger::setOwner(const QString &owner, SessionPeriod::Number period)
{
    if (period != SessionPeriod::current() || owner.isEmpty())
        return;
    if (m_ownerKnown && m_owner == owner && m_ownerPeriod == period)
        return;
    ownerSet(owner, period);
}

void ChargeLedger::ownerSet(const QString &owner, SessionPeriod::Number period)
{
    if (m_periodToken)
        m_periodToken->removeOnCancel(m_periodWatch);
    // Let go when the period ends (a sign-out): nothing of this user is
    // shown to the next until their own profile is read.
    m_periodToken = SessionPeriod::token();
    m_periodWatch = m_periodToken->onCancel([guard = m_lifetime.guard(), this] {
        if (guard)
            clearOwner();
    });
    const bool changedOwner = !m_ownerKnown || m_owner != owner;
    m_owner = owner;
    m_ownerKnown = true;
    m_ownerPeriod = period;
    adoptOwnerless();
    if (!changedOwner)
        return;
    wakeReady();
    Q_EMIT ownerChanged();
    Q_EMIT loadedChanged();
}

void ChargeLedger::clearOwner()
{
    if (m_periodToken) {
        m_periodToken->removeOnCancel(m_periodWatch);
        m_periodToken.reset();
    }
    if (!m_ownerKnown)
        return;
    m_ownerKnown = false;
    m_owner.clear();
    m_ownerPeriod = 0;
    Q_EMIT ownerChanged();
    Q_EMIT loadedChanged();
}

std::optional<QString> ChargeLedger::owner() const
{
    return m_ownerKnown ? std::optional<QString>(m_owner) : std::nullopt;
}

void ChargeLedger::adoptOwnerless()
{
    const auto ownerless = m_countByOwner.constFind(QString());
    if (ownerless == m_countByOwner.cend() || *ownerless == 0)
        return;
    // Oldest first, so that they keep their order.
    QList<Held> taken;
    for (const auto &[seq, entryId] : m_order) {
        const auto it = m_entries.constFind(entryId);
        if (it != m_entries.cend() && it->entry.owner.isEmpty())
            taken.append(*it);
    }
    for (Held &h : taken) {
        erase(id(QString(), h.entry.kind, h.entry.key));
        queueLine(delLine(QString(), h.entry.kind, h.entry.key));
        h.entry.owner = m_owner;
        const QString ownId = id(m_owner, h.entry.kind, h.entry.key);
        if (m_entries.contains(ownId) || m_removedEarly.contains(ownId))
            continue;
        queueLine(putLine(h.entry));
        put(std::move(h));
    }
}

void ChargeLedger::wakeReady()
{
    if (!isReady())
        return;
    const auto waiters = std::exchange(m_readyWaiters, {});
    for (const auto handle : waiters)
        resumeLater(handle);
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

QCoro::Task<void> ChargeLedger::ready()
{
    return readyOr(CancelToken());
}

QCoro::Task<void> ChargeLedger::readyOr(CancelToken cancel)
{
    const auto alive = m_lifetime.guard();
    while (alive && !isReady() && !cancel.isCancelled()) {
        struct Awaiter
        {
            ChargeLedger *ledger;
            CancelToken cancel;
            CancelToken::CallbackId watch = 0;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h)
            {
                ledger->m_readyWaiters.append(h);
                // A cancellation takes the waiter back and resumes it.
                watch = cancel.onCancel([guard = ledger->m_lifetime.guard(), ledger = ledger, h] {
                    if (guard && ledger->m_readyWaiters.removeOne(h))
                        resumeLater(h);
                });
            }
            void await_resume() const noexcept {}
        };
        Awaiter awaiter{this, cancel};
        co_await awaiter;
        cancel.removeOnCancel(awaiter.watch);
    }
}

// ---- the door ----

QCoro::Task<ChargeOutcome> ChargeLedger::charge(LedgerEntry entry, ChargeSend send, ChargeOptions options)
{
    const auto alive = m_lifetime.guard();
    ChargeOutcome outcome;
    co_await readyOr(options.cancel);
    if (!alive || !isReady() || options.cancel.isCancelled())
        co_return outcome;
    const QString owner = m_owner;
    const SessionPeriod::Number period = SessionPeriod::current();
    const QString entryKey = id(owner, entry.kind, entry.key);
    std::optional<Held> earlier;
    if (const auto it = m_entries.constFind(entryKey); it != m_entries.cend()) {
        // Still on the wire blocks whatever the caller says: its answer may
        // yet come.
        if (heldOnWire(*it) || !(options.releasing || options.resendSameRequest)) {
            outcome.result = ChargeResult::Blocked;
            outcome.earlier = it->entry;
            co_return outcome;
        }
        earlier = *it;
    }
    entry.owner = owner;
    entry.lostAt = QDateTime();
    if (options.resendSameRequest && earlier) {
        entry.sentAt = earlier->entry.sentAt;
        if (entry.data.isEmpty())
            entry.data = earlier->entry.data;
    }
    if (!entry.sentAt.isValid())
        entry.sentAt = QDateTime::currentDateTimeUtc();
    queueLine(putLine(entry));
    const quint64 mark = m_queued;
    put(Held{entry, 0, period});
    const quint64 seq = m_entries.value(entryKey).seq;
    Q_EMIT changed(entry.kind, entry.key);
    co_await waitWritten(mark);
    if (!alive)
        co_return outcome;
    // Cancelled, or its user signed out, while it was being written: it
    // never goes (nothing of one period is sent with the next one's token).
    if (options.cancel.isCancelled() || !m_ownerKnown || m_owner != owner || SessionPeriod::current() != period) {
        doorSettle(entryKey, seq, earlier);
        co_return outcome;
    }

    std::exception_ptr error;
    try {
        co_await send();
    } catch (...) {
        error = std::current_exception();
    }
    outcome.error = error;
    if (!error) {
        outcome.result = ChargeResult::Made;
        if (alive && !options.keepWhenMade)
            doorSettle(entryKey, seq, std::nullopt);
        co_return outcome;
    }
    switch (classifyFailure(error)) {
    case RequestFailure::Lost:
        outcome.result = ChargeResult::Lost;
        if (alive)
            doorLose(entryKey, seq);
        break;
    case RequestFailure::Refused:
        outcome.result = ChargeResult::Refused;
        // The back-end's answer to that very request settles it; a warned
        // new request refused leaves the earlier one as unknown as it was.
        if (alive)
            doorSettle(entryKey, seq, options.resendSameRequest ? std::nullopt : earlier);
        break;
    case RequestFailure::NeverSent:
        outcome.result = ChargeResult::NotSent;
        if (alive)
            doorSettle(entryKey, seq, earlier);
        break;
    }
    co_return outcome;
}

void ChargeLedger::doorSettle(const QString &entryId, quint64 seq, const std::optional<Held> &earlier)
{
    const auto it = m_entries.constFind(entryId);
    // Replaced or settled meanwhile (evidence, another record): not the
    // door's any more.
    if (it == m_entries.cend() || it->seq != seq)
        return;
    const QString kind = it->entry.kind;
    const QString key = it->entry.key;
    const QString owner = it->entry.owner;
    erase(entryId);
    if (earlier) {
        // Put back as it was: lost, with its data, times and place.
        Held back = *earlier;
        back.wirePeriod = 0;
        if (!back.entry.lostAt.isValid())
            back.entry.lostAt = back.entry.sentAt;
        queueLine(putLine(back.entry));
        put(std::move(back));
    } else {
        queueLine(delLine(owner, kind, key));
    }
    Q_EMIT changed(kind, key);
}

void ChargeLedger::doorLose(const QString &entryId, quint64 seq)
{
    const auto it = m_entries.find(entryId);
    if (it == m_entries.end() || it->seq != seq)
        return;
    it->wirePeriod = 0;
    it->entry.lostAt = QDateTime::currentDateTimeUtc();
    const QString kind = it->entry.kind;
    const QString key = it->entry.key;
    queueLine(putLine(it->entry));
    Q_EMIT changed(kind, key);
}

// ---- reading the file ----

QCoro::Task<void> ChargeLedger::load()
{
    const auto alive = m_lifetime.guard();
    const QString path = m_path;
    Journal journal = co_await runOnWorker([path] { return readJournal(path); });
    if (!alive)
        co_return;
    // Entries of the file were written by an earlier period or process: any
    // still on the wire then has lost its answer. They are older than
    // anything written here meanwhile (numbered from kBeforeLoadSeq).
    quint64 seq = 0;
    for (LedgerEntry &e : journal.entries) {
        ++seq;
        const QString key = id(e.owner, e.kind, e.key);
        if (m_entries.contains(key) || m_removedEarly.contains(key))
            continue;
        if (!e.lostAt.isValid())
            e.lostAt = e.sentAt;
        const QString kindKey = kindId(e.owner, e.kind);
        ++m_countByOwner[e.owner];
        m_entries.insert(key, Held{std::move(e), seq, 0});
        m_order.emplace(seq, key);
        m_byKind[kindKey].emplace(seq, key);
    }
    // The current owner takes what has none; the file learns it.
    if (m_ownerKnown)
        adoptOwnerless();
    m_removedEarly.clear();
    // A file that could not be read, or whose last line was cut short, is
    // written again whole before anything is appended to it.
    m_fileLines = journal.readable && !journal.torn ? journal.lines : -1;
    m_loaded = true;
    dropOverBound();
    const auto waiters = std::exchange(m_loadWaiters, {});
    for (const auto handle : waiters)
        resumeLater(handle);
    wakeReady();
    Q_EMIT loadedChanged();
    scheduleWrite();
}

// ---- the entries ----

bool ChargeLedger::heldOnWire(const Held &held) const
{
    return held.wirePeriod != 0 && held.wirePeriod == SessionPeriod::current();
}

const ChargeLedger::Held *ChargeLedger::held(const QString &kind, const QString &key) const
{
    const auto it = m_entries.constFind(currentId(kind, key));
    return it == m_entries.cend() ? nullptr : &*it;
}

void ChargeLedger::put(Held held)
{
    const QString entryKey = id(held.entry.owner, held.entry.kind, held.entry.key);
    erase(entryKey);
    if (held.seq == 0)
        held.seq = ++m_seq;
    const quint64 seq = held.seq;
    const QString owner = held.entry.owner;
    const QString kind = held.entry.kind;
    m_entries.insert(entryKey, std::move(held));
    m_order.emplace(seq, entryKey);
    m_byKind[kindId(owner, kind)].emplace(seq, entryKey);
    ++m_countByOwner[owner];
    if (m_loaded)
        dropOverBound();
}

bool ChargeLedger::erase(const QString &entryKey)
{
    const auto it = m_entries.find(entryKey);
    if (it == m_entries.end())
        return false;
    const QString kindKey = kindId(it->entry.owner, it->entry.kind);
    m_order.erase(it->seq);
    if (const auto byKind = m_byKind.find(kindKey); byKind != m_byKind.end()) {
        byKind->erase(it->seq);
        if (byKind->empty())
            m_byKind.erase(byKind);
    }
    if (const auto count = m_countByOwner.find(it->entry.owner); count != m_countByOwner.end() && --*count <= 0)
        m_countByOwner.erase(count);
    m_entries.erase(it);
    return true;
}

void ChargeLedger::dropOverBound()
{
    while (m_entries.size() > maxEntries && !m_order.empty()) {
        const QString oldest = m_order.begin()->second;
        const LedgerEntry dropped = m_entries.value(oldest).entry;
        erase(oldest);
        queueLine(delLine(dropped.owner, dropped.kind, dropped.key));
        ++m_droppedCount;
        Q_EMIT entryDropped(dropped);
    }
}

QCoro::Task<void> ChargeLedger::record(LedgerEntry entry)
{
    if (!entry.sentAt.isValid())
        entry.sentAt = QDateTime::currentDateTimeUtc();
    entry.lostAt = QDateTime();
    entry.owner = currentOwner();
    const QString kind = entry.kind;
    const QString key = entry.key;
    Held held{std::move(entry), 0, SessionPeriod::current()};
    queueLine(putLine(held.entry));
    const quint64 mark = m_queued;
    put(std::move(held));
    Q_EMIT changed(kind, key);
    co_await waitWritten(mark);
}

QCoro::Task<void> ChargeLedger::update(const QString &kind, const QString &key, QJsonObject data)
{
    const auto it = m_entries.find(currentId(kind, key));
    if (it == m_entries.end())
        co_return;
    it->entry.data = std::move(data);
    queueLine(putLine(it->entry));
    const quint64 mark = m_queued;
    Q_EMIT changed(kind, key);
    co_await waitWritten(mark);
}

void ChargeLedger::markLost(const QString &kind, const QString &key, std::optional<QJsonObject> data,
                            const QDateTime &at)
{
    const auto it = m_entries.find(currentId(kind, key));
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
    entry.owner = currentOwner();
    m_removedEarly.remove(id(entry.owner, entry.kind, entry.key));
    const QString kind = entry.kind;
    const QString key = entry.key;
    Held held{std::move(entry), 0, 0};
    queueLine(putLine(held.entry));
    put(std::move(held));
    Q_EMIT changed(kind, key);
}

void ChargeLedger::settle(const QString &kind, const QString &key)
{
    const QString k = currentId(kind, key);
    if (!m_loaded)
        m_removedEarly.insert(k);
    if (!erase(k))
        return;
    queueLine(delLine(currentOwner(), kind, key));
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
    if (const Held *h = held(kind, key))
        return h->entry;
    return std::nullopt;
}

bool ChargeLedger::contains(const QString &kind, const QString &key) const
{
    return held(kind, key) != nullptr;
}

bool ChargeLedger::isOnWire(const QString &kind, const QString &key) const
{
    const Held *h = held(kind, key);
    return h && heldOnWire(*h);
}

bool ChargeLedger::isLost(const QString &kind, const QString &key) const
{
    const Held *h = held(kind, key);
    return h && !heldOnWire(*h);
}

QList<LedgerEntry> ChargeLedger::entries(const QString &kind) const
{
    QList<LedgerEntry> out;
    const auto byKind = m_byKind.constFind(kindId(currentOwner(), kind));
    if (byKind == m_byKind.cend())
        return out;
    out.reserve(qsizetype(byKind->size()));
    for (const auto &[seq, entryKey] : *byKind)
        out.append(m_entries.value(entryKey).entry);
    return out;
}

int ChargeLedger::size() const
{
    return m_countByOwner.value(currentOwner());
}

QList<LedgerEntry> ChargeLedger::inOrder() const
{
    QList<LedgerEntry> out;
    out.reserve(qsizetype(m_order.size()));
    for (const auto &[seq, entryKey] : m_order)
        out.append(m_entries.value(entryKey).entry);
    return out;
}

// ---- writing the file ----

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
        Written written;
        // Written whole again once the file holds twice the lines it needs
        // (or could not be read, or a write failed): the journal stays
        // within a bound.
        if (m_fileLines < 0 || m_fileLines + lines > 2 * qint64(m_entries.size()) + 64) {
            QList<LedgerEntry> snapshot = inOrder();
            const qint64 count = snapshot.size();
            written = co_await runOnWorker([path, snapshot = std::move(snapshot)] { return writeWhole(path, snapshot); });
            if (!alive)
                co_return;
            if (written.ok)
                m_fileLines = count + 1;
        } else {
            const bool header = m_fileLines == 0;
            written = co_await runOnWorker([path, bytes, header] { return appendLines(path, bytes, header); });
            if (!alive)
                co_return;
            if (written.ok)
                m_fileLines += lines + (header ? 1 : 0);
        }
        wrote(written.ok, written.failure);
        if (!written.ok) {
            // Written whole later, from what is held here.
            qCWarning(lcLedger) << "the ledger could not be written to" << path;
            m_fileLines = -1;
            m_pending.clear();
            wakeWaiters(m_queued);
            scheduleRetry();
            break;
        }
        wakeWaiters(mark);
    }
    m_writing = false;
}

void ChargeLedger::wrote(bool ok, DurableFile::Failure failure)
{
    const DurableFile::Failure now = ok ? DurableFile::Failure::none : failure;
    if (m_durable == ok && m_failure == now)
        return;
    if (m_durable && !ok)
        ++m_failureStretch;
    m_durable = ok;
    m_failure = now;
    Q_EMIT durabilityChanged();
}

void ChargeLedger::scheduleRetry()
{
    Clock *clock = m_clock ? m_clock : &Clock::system();
    m_clock = clock;
    if (m_retryTimer)
        return;
    m_retryTimer = clock->schedule(retryWriteMs, [guard = m_lifetime.guard(), this] {
        if (!guard)
            return;
        m_retryTimer = 0;
        if (!m_durable)
            scheduleWrite();
    });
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

/*
 * Fetches, decodes and keeps remote pictures, one per key. A request passes through ask into
 * m_queue, pump turns it into a MediaLoad, onLoaded hands the bytes to the decode coroutine, and
 * insert stores the result before askers are repainted and imageReady is emitted. The Want travels
 * along and gathers further boxes on the way, so callers for one key share a load. Failures end in
 * m_failed, which image() respects and request() clears. Whatever frees a slot must call pump, or
 * the queue stands still.
 */
#include "ui/PictureCache.h"

#include "client/MediaNetwork.h"
#include "client/OnWorker.h"
#include "client/SafeImage.h"
#include "client/Spawn.h"

#include <QAbstractScrollArea>
#include <QDebug>
#include <QMetaObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// The dynamic property of a widget the root view provides the cache on.
constexpr char kProvided[] = "tessaran.pictureCache";

bool covers(QSize have, QSize want)
{
    return have.width() >= want.width() && have.height() >= want.height();
}

// A 100 x 60 box becomes 150 x 90. An empty box stays empty, because it stands for the whole
// picture.
QSize grown(QSize box)
{
    return box.isEmpty() ? box : (QSizeF(box) * PictureCache::kGrowth).toSize();
}

// Converted on the worker so that drawing costs the main thread no conversion;
// an opaque picture stays without an alpha channel (its layer may then be
// opaque).
QImage drawable(QImage image)
{
    // In place where the depth allows (a picture of its own).
    if (!image.isNull() && image.format() != QImage::Format_ARGB32_Premultiplied
        && image.format() != QImage::Format_RGB32)
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return image;
}

// The caches alive and the missing-cache reports (main thread only).
int g_liveCaches = 0;
int g_missingReports = 0;

} // namespace

PictureCache::PictureCache(Clock &clock, bool scriptedMode, int capacity, QObject *parent)
    : QObject(parent)
    , m_loadClock(clock)
    , m_scripted(scriptedMode)
    , m_capacity(std::max(1, capacity))
{
    ++g_liveCaches;
}

PictureCache::~PictureCache()
{
    --g_liveCaches;
    m_lifetime.end();
    // Workers hold their own share of this flag, so those that start after the cache is gone can
    // still read it and return at once.
    m_gone->store(true);
    const QList<MediaLoad *> loads = m_loads.keys();
    // Emptied before the aborts, so that a load reporting its end from abort() finds no entry in
    // onLoaded and starts nothing new.
    m_loads.clear();
    for (MediaLoad *load : loads) {
        load->abort();
        delete load;
    }
}

void PictureCache::provideTo(QWidget *root)
{
    // Kept as a QPointer, so a cache destroyed before the widget reads back as null instead of
    // dangling.
    root->setProperty(kProvided, QVariant::fromValue(QPointer<QObject>(this)));
}

PictureCache *PictureCache::of(const QWidget *widget)
{
    for (; widget; widget = widget->parentWidget()) {
        const QVariant provided = widget->property(kProvided);
        // The nearest widget with the property decides: if its cache is gone the result is null,
        // and no farther ancestor is tried.
        if (provided.isValid())
            return qobject_cast<PictureCache *>(provided.value<QPointer<QObject>>().data());
    }
    return nullptr;
}

void PictureCache::reportMissing(const QWidget *widget)
{
    ++g_missingReports;
    // A list's viewport is named after its list.
    if (auto *area = widget ? qobject_cast<const QAbstractScrollArea *>(widget->parentWidget()) : nullptr;
        area && area->viewport() == widget)
        widget = area;
    const QString name = widget && !widget->objectName().isEmpty() ? widget->objectName() : QStringLiteral("(unnamed)");
    const char *kind = widget ? widget->metaObject()->className() : "none";
    qWarning().noquote() << QStringLiteral("no picture cache in reach of %1 (%2): it shows its placeholder; the "
                                           "period's cache is handed in or provided to an ancestor")
                                .arg(name, QLatin1String(kind));
}

int PictureCache::missingReports()
{
    return g_missingReports;
}

int PictureCache::liveCount()
{
    return g_liveCaches;
}

// With a box of 200 x 200, a source of 800 x 400 gives 200 x 100 for Inside and 400 x 200 for
// Cover; a source of 100 x 50 stays as it is.
QSize PictureCache::fittedSize(QSize source, QSize box, Fit fit)
{
    if (source.isEmpty() || box.isEmpty())
        return source;
    const QSize scaled = source.scaled(box, fit == Fit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    // A very thin source can round to nothing, as 1000 x 1 in a box of 100 x 100 does (100 x 0);
    // its own size is used then.
    if (scaled.isEmpty() || covers(scaled, source))
        return source;
    return scaled;
}

void PictureCache::Want::add(QSize box, Fit fit)
{
    if (box.isEmpty())
        whole = true;
    else if (!boxes.contains(std::pair{box, fit}))
        boxes.append({box, fit});
}

void PictureCache::Want::add(const Want &other)
{
    whole = whole || other.whole;
    for (const auto &[box, fit] : other.boxes)
        add(box, fit);
}

// Takes back one box only. The whole flag has no count of who set it, so once set it stays for the
// life of the Want.
void PictureCache::Want::remove(QSize box, Fit fit)
{
    boxes.removeOne(std::pair{box, fit});
}

// Boxes of 100 x 40 and 60 x 80 give 100 x 80, which need not be a box that was asked for.
QSize PictureCache::Want::envelope(Fit fit) const
{
    QSize held;
    for (const auto &[box, boxFit] : boxes) {
        if (boxFit == fit)
            held = held.isValid() ? held.expandedTo(box) : box;
    }
    return held;
}

QSize PictureCache::Want::sizeFor(QSize source) const
{
    if (whole || boxes.isEmpty())
        return source;
    // Fitting into the envelope of the boxes of a fit makes the largest of
    // their sizes.
    QSize size = fittedSize(source, envelope(Fit::Inside), Fit::Inside);
    // Both candidates keep the source's proportions, so comparing widths is enough. For a 1000 x
    // 1000 source, Inside 200 x 200 gives 200 x 200 and Cover 300 x 100 gives 300 x 300, which
    // wins. Without Inside boxes the first size is the whole source and must not take part.
    if (const QSize cover = envelope(Fit::Cover); cover.isValid()) {
        const QSize covering = fittedSize(source, cover, Fit::Cover);
        if (envelope(Fit::Inside).isEmpty() || covering.width() > size.width())
            size = covering;
    }
    return size;
}

PictureCache::AddressTable::AddressTable(qsizetype maxEntries, qint64 maxBytes)
    : m_maxEntries(maxEntries)
    , m_maxBytes(maxBytes)
{
}

qint64 PictureCache::AddressTable::bytesOf(const Item &item)
{
    return qint64(sizeof(QChar)) * (item.address.size() + item.value.size());
}

const QString *PictureCache::AddressTable::find(const QString &address, bool touch)
{
    const auto found = m_index.constFind(address);
    if (found == m_index.cend())
        return nullptr;
    // Splicing moves the node without invalidating its iterator, so the index needs no update.
    if (touch)
        m_order.splice(m_order.end(), m_order, *found);
    return &(*found)->value;
}

void PictureCache::AddressTable::insert(const QString &address, const QString &value)
{
    // The old item goes first, so that its bytes do not count against the room for the new one and
    // the index never points at two nodes for an address.
    remove(address);
    Item item{address, value};
    const qint64 bytes = bytesOf(item);
    // One larger than the whole table is not kept (nor does it empty it).
    if (bytes > m_maxBytes)
        return;
    while (!m_order.empty() && (m_index.size() >= m_maxEntries || m_bytes + bytes > m_maxBytes))
        drop(m_order.begin());
    m_order.push_back(std::move(item));
    m_index.insert(address, std::prev(m_order.end()));
    m_bytes += bytes;
}

void PictureCache::AddressTable::remove(const QString &address)
{
    if (const auto found = m_index.constFind(address); found != m_index.cend())
        drop(*found);
}

// Keeps list, index and byte sum in step. The node is erased last, because the index is still
// searched by the address stored in it.
void PictureCache::AddressTable::drop(std::list<Item>::iterator item)
{
    m_bytes -= bytesOf(*item);
    m_index.remove(item->address);
    m_order.erase(item);
}

QString PictureCache::keyOf(const QString &urlText) const
{
    // A refused address is remembered with an empty key, so a hit may be empty too and the text is
    // not parsed again at each paint.
    if (const QString *known = m_keys.find(urlText, true))
        return *known;
    const std::optional<QUrl> url = webURL(urlText);
    QString key = url ? url->toString(QUrl::FullyEncoded) : QString();
    m_keys.insert(urlText, key);
    return key;
}

qint64 PictureCache::addressBytes() const
{
    return m_keys.bytes() + m_failed.bytes() + m_requestedBytes;
}

void PictureCache::noteRequested(const QString &key)
{
    ++m_requestedCount;
    // Adding and removing measure the same encoded text, so m_requestedBytes returns to zero when
    // the list empties. An address over the bound still counts as a started load but is not
    // listed.
    const auto bytesOf = [](const QUrl &url) { return qint64(sizeof(QChar)) * url.toString(QUrl::FullyEncoded).size(); };
    QUrl url(key, QUrl::StrictMode);
    const qint64 bytes = bytesOf(url);
    if (bytes > kRequestedBytes)
        return;
    while (!m_requested.isEmpty()
           && (m_requested.size() >= kRequestedEntries || m_requestedBytes + bytes > kRequestedBytes)) {
        m_requestedBytes -= bytesOf(m_requested.constFirst());
        m_requested.removeFirst();
    }
    m_requested.append(std::move(url));
    m_requestedBytes += bytes;
}

// With a picture kept, a call for 200 x 200 asks for 300 x 300, so the next slight widening is
// already served.
QSize PictureCache::askedBox(const QString &key, QSize box) const
{
    return m_entries.contains(key) ? grown(box) : box;
}

// If 200 x 150 is wanted, an image of 199 x 149 still serves and one of 198 x 150 does not.
bool PictureCache::serves(const Entry &entry, const Want &want)
{
    // A pixel short of the size asked is rounding, not a smaller picture.
    return covers(entry.image.size() + QSize(1, 1), want.sizeFor(entry.source));
}

// Called from paint code, so it returns at once with what is kept, even when that is too small,
// and leaves the loading to ask. The request is unheld: trimQueue may drop it, and the next paint
// of the row asks again.
QImage PictureCache::image(const QString &urlText, QSize box, Fit fit, const QWidget *repaint)
{
    const QString key = keyOf(urlText);
    if (key.isEmpty())
        return {};
    QImage kept;
    if (const auto it = m_entries.find(key); it != m_entries.end()) {
        it->used = ++m_clock;
        kept = it->image;
        Want want;
        want.add(box, fit);
        if (serves(*it, want))
            return kept;
    }
    if (!m_scripted && !m_failed.contains(key)) {
        if (repaint) {
            QList<QPointer<QWidget>> &askers = m_askers[key];
            if (!askers.contains(repaint))
                askers.append(const_cast<QWidget *>(repaint));
        }
        Want want;
        want.add(askedBox(key, box), fit);
        ask(key, want, false);
    }
    return kept;
}

void PictureCache::repaintAskers(const QString &key)
{
    // The list is taken out of the hash before the updates; a widget that still lacks its picture
    // registers again when it paints. Widgets destroyed meanwhile read as null.
    for (const QPointer<QWidget> &asker : m_askers.take(key)) {
        if (!asker)
            continue;
        if (auto *area = qobject_cast<QAbstractScrollArea *>(asker.data()))
            area->viewport()->update();
        else
            asker->update();
    }
}

QImage PicturesOfView::image(const QWidget *view, const QString &urlText, QSize box, PictureCache::Fit fit)
{
    // m_cache is a QPointer, so after the cache is destroyed the next paint looks for another one.
    // While none is found the search repeats at each call, but the report is made once.
    if (!m_cache && view) {
        m_cache = PictureCache::of(view);
        if (!m_cache) {
            // Never a cache of its own: the rows show their placeholders.
            if (!std::exchange(m_reportedMissing, true))
                PictureCache::reportMissing(view);
            return QImage();
        }
    }
    return m_cache ? m_cache->image(urlText, box, fit, m_repaintsView ? view : nullptr) : QImage();
}

PictureCache::Picture PictureCache::find(const QString &urlText, QSize box, Fit fit)
{
    const QString key = keyOf(urlText);
    return key.isEmpty() ? Picture() : findKey(key, box, fit);
}

// Does not refresh the picture's last use, unlike image() and find().
PictureCache::Picture PictureCache::largest(const QString &urlText) const
{
    const QString key = keyOf(urlText);
    const auto it = key.isEmpty() ? m_entries.cend() : m_entries.constFind(key);
    return it == m_entries.cend() ? Picture() : Picture{it->image, it->source};
}

void PictureCache::request(const QString &urlText, QSize box, Fit fit)
{
    const QString key = keyOf(urlText);
    // The signal carries an empty key when the address cannot be loaded. With this as context, the
    // queued call is dropped if the cache is destroyed first.
    if (key.isEmpty() || m_scripted) {
        // Reported on a later turn, as a load's end is.
        QMetaObject::invokeMethod(
            this, [this, key] { Q_EMIT imageFailed(key); }, Qt::QueuedConnection);
        return;
    }
    // Clears the earlier failure, which also lets painted lists ask for this address again. The
    // request below is held, so trimQueue passes over it.
    m_failed.remove(key);
    Want want;
    want.add(askedBox(key, box), fit);
    ask(key, want, true);
}

void PictureCache::rebox(const QString &urlText, QSize from, QSize to, Fit fit)
{
    const QString key = keyOf(urlText);
    // Wants store boxes as askedBox returned them, so both sizes go through it before the old one
    // is looked up.
    const QSize old = askedBox(key, from);
    const QSize wanted = askedBox(key, to);
    const auto replace = [&](Want &want) {
        want.remove(old, fit);
        want.add(wanted, fit);
    };
    for (Waiting &loading : m_loads) {
        if (loading.key == key)
            return replace(loading.want);
    }
    if (const auto decoding = m_decodingWants.find(key); decoding != m_decodingWants.end()) {
        // Decoding for the old box already: asked for again when it ends,
        // if what it makes is too small for the new one.
        return decoding->add(wanted, fit);
    }
    for (Waiting &waiting : m_queue) {
        if (waiting.key == key)
            return replace(waiting.want);
    }
}

// Gives up one hold without cancelling work: a load on the wire runs on and its picture is kept. A
// queued request left without holders becomes subject to the kQueued limit, hence the trim.
void PictureCache::withdraw(const QString &urlText)
{
    const QString key = keyOf(urlText);
    for (Waiting &waiting : m_queue) {
        if (waiting.key == key) {
            waiting.holders = std::max(0, waiting.holders - 1);
            break;
        }
    }
    for (Waiting &loading : m_loads) {
        if (loading.key == key)
            loading.holders = std::max(0, loading.holders - 1);
    }
    trimQueue();
}

void PictureCache::forget(const QString &urlText)
{
    const QString key = keyOf(urlText);
    m_failed.remove(key);
    // A load under way may bring what is forgotten: it starts again.
    for (auto load = m_loads.begin(); load != m_loads.end(); ++load) {
        if (load->key != key)
            continue;
        // The request returns to the queue with its boxes and holders. It leaves m_loads before
        // abort(), so that a late report from the stopped load is ignored by onLoaded. The
        // iterator is invalid after the erase, which is why the loop ends here.
        MediaLoad *stopped = load.key();
        m_queue.append(*load);
        m_loads.erase(load);
        stopped->abort();
        stopped->deleteLater();
        pump();
        break;
    }
    // A running decode cannot be stopped; the mark makes decode drop its result and queue the key
    // again.
    if (m_decodingWants.contains(key))
        m_stale.insert(key);
    if (const auto it = m_entries.find(key); it != m_entries.end()) {
        m_bytes -= it->image.sizeInBytes();
        m_entries.erase(it);
    }
}

PictureCache::Picture PictureCache::findKey(const QString &key, QSize box, Fit fit)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return {};
    Want want;
    want.add(box, fit);
    if (!serves(*it, want))
        return {};
    // Only a picture that serves the box counts as used; one too small for it keeps its age.
    it->used = ++m_clock;
    return {it->image, it->source};
}

// Joins the request to wherever the key already is, on the wire, decoding or queued, and appends a
// new one only if it is nowhere, so a key is not fetched twice at once. During a decode only the
// box is recorded, as m_decodingWants has no holder count.
void PictureCache::ask(const QString &key, const Want &want, bool held)
{
    for (Waiting &loading : m_loads) {
        if (loading.key == key) {
            loading.want.add(want);
            if (held)
                ++loading.holders;
            return;
        }
    }
    if (const auto decoding = m_decodingWants.find(key); decoding != m_decodingWants.end()) {
        decoding->add(want);
        return;
    }
    for (Waiting &waiting : m_queue) {
        if (waiting.key == key) {
            waiting.want.add(want);
            if (held)
                ++waiting.holders;
            return;
        }
    }
    m_queue.append(Waiting{key, want, held ? 1 : 0});
    trimQueue();
    pump();
}

void PictureCache::trimQueue()
{
    // Only the newest requests of painted lists wait; the older ones are
    // asked again when their row is painted again.
    int unheld = 0;
    // Walks from newest to oldest, so the first 40 unheld requests met are the ones kept. erase
    // returns the element after the removed one, and the next decrement steps on to the older
    // neighbour. The askers go along with their request and register anew on their next paint.
    for (auto it = m_queue.end(); it != m_queue.begin();) {
        --it;
        if (it->holders > 0)
            continue;
        if (++unheld > kQueued) {
            m_askers.remove(it->key);
            it = m_queue.erase(it);
        }
    }
}

void PictureCache::pump()
{
    // Large decodes waiting for their lane take no slot; their bytes stop
    // further loads when they add up.
    while (!m_queue.isEmpty() && int(m_loads.size()) + m_decoding - m_largeDecodes < kParallel
           && m_largeWaitingBytes < kLargeWaitingBytes) {
        // Three loads and four decodes, two of them large, make 3 + 4 - 2 = 5, so one more may
        // start. The newest request sits at the end of the queue.
        const Waiting next = m_queue.takeLast();
        noteRequested(next.key);
        auto *load = new MediaLoad(QUrl(next.key, QUrl::StrictMode), m_loadClock, this);
        m_loads.insert(load, next);
        connect(load, &MediaLoad::loaded, this, [this, load](const QByteArray &bytes) { onLoaded(load, bytes); });
        connect(load, &MediaLoad::failed, this, [this, load] { onLoaded(load, std::nullopt); });
    }
}

void PictureCache::onLoaded(MediaLoad *load, std::optional<QByteArray> bytes)
{
    // Deleted later because this runs inside the load's own signal. A load that forget has stopped
    // is no longer in m_loads and ends here.
    load->deleteLater();
    const auto it = m_loads.find(load);
    if (it == m_loads.end())
        return;
    const Waiting loading = *it;
    m_loads.erase(it);
    if (!bytes) {
        // The placeholder stays; painted lists do not ask again.
        m_failed.insert(loading.key);
        m_askers.remove(loading.key);
        Q_EMIT imageFailed(loading.key);
        pump();
        return;
    }
    // Count and wants are set before the coroutine starts, because it takes both back at its end
    // and can get there without suspending when the decode is refused. The slot thus passes
    // straight from load to decode.
    ++m_decoding;
    m_decodingWants.insert(loading.key, loading.want);
    spawn(decode(std::move(*bytes), loading.key, loading.want), "PictureCache.decode");
}

// The parameters are taken by value since they must outlive the suspension. Up to co_await and
// after it the code runs on the main thread; only the work lambda runs elsewhere.
QCoro::Task<void> PictureCache::decode(QByteArray bytes, QString key, Want want)
{
    const auto alive = m_lifetime.guard();
    // What the decode allocates, from the headers alone: beyond the bound
    // it is refused here, without a thread's time; a large one goes to its
    // own lane.
    qint64 cost = 0;
    for (const Fit fit : {Fit::Inside, Fit::Cover}) {
        const QSize box = want.envelope(fit);
        if (!box.isValid() && !(want.whole && fit == Fit::Inside))
            continue;
        SafeImage::DecodeOptions options;
        options.box = want.whole ? QSize() : box;
        options.boxMode = fit == Fit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio;
        const qint64 bytesNeeded = SafeImage::decodeBytes(bytes, options);
        // An unknown cost is sticky: if one fit gives -1, the total stays -1 whatever the other
        // needs. As -1 lies under the bound, such a picture is still decoded, but on the large
        // lane.
        cost = bytesNeeded < 0 || cost < 0 ? -1 : std::max(cost, bytesNeeded);
    }
    Decoded decoded;
    if (cost <= SafeImage::kMaxDecodeBytes) {
        const bool large = cost < 0 || cost > kLargeDecodeBytes;
        // Noted before the bytes are moved into the lambda, since the same amount must be
        // subtracted afterwards.
        const qint64 held = bytes.size();
        if (large) {
            ++m_largeDecodes;
            m_largeWaitingBytes += held;
            // Its slot goes to the next load.
            pump();
        }
        // Captures copies and shared state but not this, because the cache may be destroyed while
        // the work waits or runs.
        auto work = [bytes = std::move(bytes), want, gone = m_gone, hook = m_decodeHook]() {
            Decoded out;
            if (gone->load())
                return out;
            if (hook)
                hook();
            // Read at the largest box asked for (a JPEG is scaled down
            // while it is decoded), from the size its header gives.
            const QSize original = SafeImage::probeSize(bytes);
            if (!original.isValid())
                return out;
            const QSize size = want.sizeFor(original);
            SafeImage::DecodeOptions options;
            // The size already has the source's proportions, so the decoder is told to hit it
            // exactly. At full size no box is set.
            if (size != original) {
                options.box = size;
                options.boxMode = Qt::IgnoreAspectRatio;
            }
            out.image = drawable(SafeImage::decode(bytes, options));
            out.source = original;
            return out;
        };
        decoded = co_await runOnWorker(std::move(work), large ? &largeDecodePool() : &decodePool());
        // Tested before members are touched: after the suspension the cache may be gone, its
        // counters with it.
        if (!alive)
            co_return;
        if (large) {
            --m_largeDecodes;
            m_largeWaitingBytes -= held;
        }
    }
    --m_decoding;
    // Takes in the boxes added while the picture decoded. From here on the key no longer counts as
    // decoding, so a new ask goes to the queue.
    const Want wanted = m_decodingWants.take(key);
    // Neither the failure nor the picture of a forgotten load is recorded. The holder count of 1
    // shields the repeated request from trimQueue, as the real number was not tracked during the
    // decode.
    if (m_stale.remove(key)) {
        // Forgotten meanwhile: loaded again for whoever waits.
        m_queue.append(Waiting{key, wanted, 1});
        pump();
        co_return;
    }
    // One path for a refused decode, an unreadable header and a failed decode, since each leaves
    // the image null.
    if (decoded.image.isNull()) {
        m_failed.insert(key);
        m_askers.remove(key);
        Q_EMIT imageFailed(key);
        pump();
        co_return;
    }
    Entry entry{std::move(decoded.image), decoded.source, 0};
    // A box asked for while the picture decoded that it is too small for:
    // asked for again.
    if (!(wanted == want) && !serves(entry, wanted))
        m_queue.append(Waiting{key, wanted, 0});
    // Stored before the repaints and the signal, so that whoever reacts to them finds the picture.
    // pump comes last, when requests made by those slots are queued too.
    insert(key, std::move(entry));
    repaintAskers(key);
    Q_EMIT imageReady(key);
    pump();
}

void PictureCache::insert(const QString &key, Entry entry)
{
    // The picture being replaced leaves first, so that its bytes and its place do not push out
    // another one.
    if (const auto it = m_entries.find(key); it != m_entries.end()) {
        m_bytes -= it->image.sizeInBytes();
        m_entries.erase(it);
    }
    const qint64 bytes = entry.image.sizeInBytes();
    makeRoom(bytes);
    entry.used = ++m_clock;
    m_bytes += bytes;
    m_entries.insert(key, std::move(entry));
}

void PictureCache::makeRoom(qint64 incoming)
{
    // With a capacity of 300, the 300th kept picture makes the next insert drop one. The loop also
    // ends when nothing is left, so a picture larger than the byte bound is still kept, alone. The
    // scan is linear, which the capacity keeps short, and used values do not tie because m_clock
    // rises at each use.
    while (!m_entries.isEmpty() && (m_entries.size() >= m_capacity || m_bytes + incoming > kMaxPixelBytes)) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->used < oldest->used)
                oldest = it;
        }
        m_bytes -= oldest->image.sizeInBytes();
        m_entries.erase(oldest);
    }
}

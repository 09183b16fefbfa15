/*
 * Loads remote pictures, scales them to the boxes they are drawn in and keeps them by encoded
 * address. A miss goes through ask into m_queue, pump moves it to m_loads, onLoaded to
 * m_decodingBoxes, and decode ends it in m_entries or m_failed; a further request joins whichever
 * stage already holds its key. Loads and decodes share the same slots, so the end of either must
 * lead to pump or the queue stalls. m_entryCount and m_bytes have to change together with
 * m_entries, because evict goes by them. Only the lambda inside decode runs on a worker, and it
 * touches no member.
 */
#include "client/PictureCache.h"

#include "client/MediaNetwork.h"
#include "client/OnWorker.h"
#include "client/SafeImage.h"
#include "client/Spawn.h"

#include <QAbstractScrollArea>
#include <QMetaObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace {

// The dynamic property of a widget the root view provides the cache on.
constexpr char kProvided[] = "tessaran.pictureCache";

// Both sides have to reach: 200x100 does not cover 100x150.
bool covers(QSize have, QSize want)
{
    return have.width() >= want.width() && have.height() >= want.height();
}

// Converted on the worker so that drawing costs the main thread nothing; an
// opaque picture stays without an alpha channel (its layer may then be opaque).
QImage drawable(QImage image)
{
    if (!image.isNull() && image.format() != QImage::Format_ARGB32_Premultiplied
        && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
    return image;
}

QImage scaledTo(const QImage &image, QSize size)
{
    // The size comes from fittedSize, which kept the proportions already; ignoring them here makes
    // the result exactly that size, with no second rounding.
    if (image.size() == size)
        return image;
    return drawable(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

} // namespace

// A capacity below 1 would let evict drop every picture as soon as insert adds it.
PictureCache::PictureCache(bool scriptedMode, int capacity, QObject *parent)
    : QObject(parent)
    , m_scripted(scriptedMode)
    , m_capacity(std::max(1, capacity))
{
}

PictureCache::~PictureCache()
{
    // Comes first, so that a decode still under way finds its guard ended when it resumes and
    // leaves the members alone.
    m_lifetime.end();
    const QList<MediaLoad *> loads = m_loads.keys();
    // Emptied before the aborts: should one report a failure, onLoaded finds no entry for the load
    // and returns.
    m_loads.clear();
    for (MediaLoad *load : loads) {
        load->abort();
        delete load;
    }
}

void PictureCache::provideTo(QWidget *root)
{
    // Held as a QPointer, so the property reads as null once the cache is destroyed, not as a
    // dangling pointer.
    root->setProperty(kProvided, QVariant::fromValue(QPointer<QObject>(this)));
}

PictureCache *PictureCache::of(const QWidget *widget)
{
    for (; widget; widget = widget->parentWidget()) {
        const QVariant provided = widget->property(kProvided);
        // The nearest property decides even when its cache is gone: the answer is then null, and
        // ancestors further up are not tried.
        if (provided.isValid())
            return qobject_cast<PictureCache *>(provided.value<QPointer<QObject>>().data());
    }
    return nullptr;
}

QSize PictureCache::fittedSize(QSize source, QSize box, Fit fit)
{
    if (source.isEmpty() || box.isEmpty())
        return source;
    // A 400x200 source and a 100x100 box give 100x50 for Inside and 200x100 for Cover.
    const QSize scaled = source.scaled(box, fit == Fit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    // Two cases keep the source size: a side rounded down to nothing (1000x1 inside 100x100 gives
    // 100x0), and a result that would enlarge (400x200 inside 800x800 gives 800x400).
    if (scaled.isEmpty() || covers(scaled, source))
        return source;
    return scaled;
}

QString PictureCache::keyOf(const QString &urlText) const
{
    // A refused address is remembered too, as an empty key, so it is not parsed again at each
    // paint. The key is returned as a copy because QCache owns the stored string and may delete it
    // on a later insert.
    if (const QString *known = m_keys.object(urlText))
        return *known;
    const std::optional<QUrl> url = webURL(urlText);
    QString key = url ? url->toString(QUrl::FullyEncoded) : QString();
    m_keys.insert(urlText, new QString(key));
    return key;
}

QImage PictureCache::image(const QString &urlText, QSize box, Fit fit, const QWidget *repaint)
{
    const QString key = keyOf(urlText);
    if (key.isEmpty())
        return {};
    const Picture found = findKey(key, Box{box, fit});
    if (!found.isNull())
        return found.image;
    // Reached on every paint until the picture is there; ask merges the repeats into the request
    // under way, so they start no second load.
    if (!m_scripted && !m_failed.contains(key)) {
        if (repaint) {
            QList<QPointer<QWidget>> &askers = m_askers[key];
            if (!askers.contains(repaint))
                askers.append(const_cast<QWidget *>(repaint));
        }
        // Not held: trimQueue may drop it, and the next paint of the row asks again.
        ask(key, Box{box, fit}, false);
    }
    // Stands in until the right size arrives, for instance a smaller picture drawn enlarged.
    return largestOfKey(key).image;
}

void PictureCache::repaintAskers(const QString &key)
{
    // take empties the list first, so a widget is repainted once per arrival and registers again
    // only if it paints without its picture again. Widgets destroyed meanwhile read as null.
    for (const QPointer<QWidget> &asker : m_askers.take(key)) {
        if (!asker)
            continue;
        // A scroll area draws its content on the viewport; updating the area itself would not
        // redraw the rows.
        if (auto *area = qobject_cast<QAbstractScrollArea *>(asker.data()))
            area->viewport()->update();
        else
            asker->update();
    }
}

QImage PicturesOfView::image(const QWidget *view, const QString &urlText, QSize box, PictureCache::Fit fit)
{
    // Also true again after the cache found earlier was destroyed, as m_cache is a QPointer. A
    // cache made here is a child of the view and goes with it.
    if (!m_cache && view) {
        m_cache = PictureCache::of(view);
        if (!m_cache)
            m_cache = new PictureCache(isMockLoginRun(), PictureCache::kCapacity, const_cast<QWidget *>(view));
    }
    return m_cache ? m_cache->image(urlText, box, fit, m_repaintsView ? view : nullptr) : QImage();
}

PictureCache::Picture PictureCache::find(const QString &urlText, QSize box, Fit fit)
{
    const QString key = keyOf(urlText);
    return key.isEmpty() ? Picture() : findKey(key, Box{box, fit});
}

PictureCache::Picture PictureCache::largest(const QString &urlText) const
{
    const QString key = keyOf(urlText);
    return key.isEmpty() ? Picture() : largestOfKey(key);
}

void PictureCache::request(const QString &urlText, QSize box, Fit fit)
{
    const QString key = keyOf(urlText);
    // For a refused address the signal carries the empty key, so a listener cannot match it to an
    // address text other than through keyOf.
    if (key.isEmpty() || m_scripted) {
        // Reported on a later turn, as a load's end is.
        QMetaObject::invokeMethod(
            this, [this, key] { Q_EMIT imageFailed(key); }, Qt::QueuedConnection);
        return;
    }
    // Clears the failure for painted lists as well: image may ask for this address again.
    m_failed.remove(key);
    ask(key, Box{box, fit}, true);
}

void PictureCache::rebox(const QString &urlText, QSize from, QSize to, Fit fit)
{
    const QString key = keyOf(urlText);
    const Box old{from, fit};
    const Box wanted{to, fit};
    const auto replace = [&old, &wanted](QList<Box> &boxes) {
        boxes.removeOne(old);
        if (!boxes.contains(wanted))
            boxes.append(wanted);
    };
    // The boxes of a running load are read only when its bytes arrive, so changing them here is
    // still in time.
    for (Loading &loading : m_loads) {
        if (loading.key == key)
            return replace(loading.boxes);
    }
    if (const auto decoding = m_decodingBoxes.find(key); decoding != m_decodingBoxes.end()) {
        // Decoding for the old box already: the new one is made or asked
        // for when it ends.
        if (!decoding->contains(wanted))
            decoding->append(wanted);
        return;
    }
    for (Waiting &waiting : m_queue) {
        if (waiting.key == key)
            return replace(waiting.boxes);
    }
}

void PictureCache::withdraw(const QString &urlText)
{
    const QString key = keyOf(urlText);
    for (Waiting &waiting : m_queue) {
        if (waiting.key == key) {
            // Stops at 0, as a request made only by painted lists has no holders to take away.
            waiting.holders = std::max(0, waiting.holders - 1);
            break;
        }
    }
    // The load itself goes on and its picture is kept. The count still matters, since forget puts
    // it back into the queue with the request.
    for (Loading &loading : m_loads) {
        if (loading.key == key)
            loading.holders = std::max(0, loading.holders - 1);
    }
    // A request that lost its last holder now counts among those limited to kQueued.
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
        MediaLoad *stopped = load.key();
        // Queued last, so pump, which takes from the end, starts it at once in the slot the
        // stopped load frees.
        m_queue.append(Waiting{key, load->boxes, load->holders});
        // Taken out before abort: a failure reported by the stopped load is then ignored by
        // onLoaded and does not mark the address as failed.
        m_loads.erase(load);
        stopped->abort();
        stopped->deleteLater();
        pump();
        // The loop cannot go on: erase and the insert in pump have invalidated its iterator.
        break;
    }
    // A decode under way cannot be called back, so its key is marked and decode throws the result
    // away.
    if (m_decodingBoxes.contains(key))
        m_stale.insert(key);
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    for (const Entry &entry : std::as_const(*it)) {
        m_bytes -= entry.image.sizeInBytes();
        --m_entryCount;
    }
    m_entries.erase(it);
}

// Tries the exact box, then a picture that already has the wanted size, then scales down a larger
// one. A hit renews the entry's place in the eviction order.
PictureCache::Picture PictureCache::findKey(const QString &key, Box box)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return {};
    QList<Entry> &kept = *it;
    // Kept at this box, or a picture large enough to make it from.
    const Entry *larger = nullptr;
    for (Entry &entry : kept) {
        if (entry.box == box) {
            entry.used = ++m_clock;
            return {entry.image, entry.source};
        }
        // Different boxes can lead to the same pixels: a 400x200 source fits as 100x50 inside both
        // 100x100 and 100x60, so one entry serves both.
        const QSize want = fittedSize(entry.source, box.size, box.fit);
        if (entry.image.size() == want) {
            entry.used = ++m_clock;
            return {entry.image, entry.source};
        }
        // The narrowest picture that is large enough wins, which leaves the least to scale.
        if (covers(entry.image.size(), want) && (!larger || larger->image.width() > entry.image.width()))
            larger = &entry;
    }
    if (!larger)
        return {};
    Entry made{scaledTo(larger->image, fittedSize(larger->source, box.size, box.fit)), box, larger->source, 0};
    // Taken before made is moved away. After insert neither larger nor kept may be used: the
    // append can move the entries and evict can drop them.
    const Picture picture{made.image, made.source};
    insert(key, std::move(made));
    return picture;
}

// Leaves the use stamps alone, so a picture that merely stands in for another size does not
// outlive others for it.
PictureCache::Picture PictureCache::largestOfKey(const QString &key) const
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        return {};
    const Entry *best = nullptr;
    for (const Entry &entry : *it) {
        if (!best || entry.image.width() > best->image.width())
            best = &entry;
    }
    return best ? Picture{best->image, best->source} : Picture();
}

void PictureCache::ask(const QString &key, Box box, bool held)
{
    const auto addBox = [&box](QList<Box> &boxes) {
        if (!boxes.contains(box))
            boxes.append(box);
    };
    for (Loading &loading : m_loads) {
        if (loading.key == key) {
            addBox(loading.boxes);
            if (held)
                ++loading.holders;
            return;
        }
    }
    // The box is served when decode ends, from the picture that arrived or by a new request. No
    // holders are counted at this stage.
    if (const auto decoding = m_decodingBoxes.find(key); decoding != m_decodingBoxes.end()) {
        addBox(*decoding);
        return;
    }
    for (Waiting &waiting : m_queue) {
        if (waiting.key == key) {
            addBox(waiting.boxes);
            if (held)
                ++waiting.holders;
            return;
        }
    }
    m_queue.append(Waiting{key, {box}, held ? 1 : 0});
    // Trimmed before pump, from the old end; the request just appended is the newest and stays.
    trimQueue();
    pump();
}

void PictureCache::trimQueue()
{
    // Only the newest requests of painted lists wait; the older ones are
    // asked again when their row is painted again.
    int unheld = 0;
    // Walks from newest to oldest: with 41 unheld requests the oldest one goes. After an erase the
    // iterator stands behind the gap, and the next step back reaches the older neighbour.
    for (auto it = m_queue.end(); it != m_queue.begin();) {
        --it;
        if (it->holders > 0)
            continue;
        if (++unheld > kQueued) {
            // The row's widget registers again when it next paints.
            m_askers.remove(it->key);
            it = m_queue.erase(it);
        }
    }
}

void PictureCache::pump()
{
    // busy counts decodes too: with four loads and two decodes under way nothing new starts.
    while (!m_queue.isEmpty() && busy() < kParallel) {
        const Waiting next = m_queue.takeLast();
        m_requested.append(QUrl(next.key, QUrl::StrictMode));
        auto *load = new MediaLoad(QUrl(next.key, QUrl::StrictMode), this);
        m_loads.insert(load, Loading{next.key, next.boxes, next.holders});
        connect(load, &MediaLoad::loaded, this, [this, load](const QByteArray &bytes) { onLoaded(load, bytes); });
        connect(load, &MediaLoad::failed, this, [this, load] { onLoaded(load, std::nullopt); });
    }
}

void PictureCache::onLoaded(MediaLoad *load, std::optional<QByteArray> bytes)
{
    // Deleted later because the load is still emitting the signal that led here.
    load->deleteLater();
    const auto it = m_loads.find(load);
    // The load was stopped by forget, and its result no longer counts.
    if (it == m_loads.end())
        return;
    Loading loading = *it;
    m_loads.erase(it);
    if (!bytes) {
        // The placeholder stays; painted lists do not ask again.
        m_failed.insert(loading.key);
        m_askers.remove(loading.key);
        Q_EMIT imageFailed(loading.key);
        pump();
        return;
    }
    // The slot passes from the load to the decode, so busy is the same as before and pump has
    // nothing to start.
    ++m_decoding;
    m_decodingBoxes.insert(loading.key, loading.boxes);
    spawn(decode(std::move(*bytes), loading.key, loading.boxes), "PictureCache.decode");
}

// Takes its arguments by value, as the coroutine outlives the call that started it.
QCoro::Task<void> PictureCache::decode(QByteArray bytes, QString key, QList<Box> boxes)
{
    const auto alive = m_lifetime.guard();
    // Captures copies and not this, so the worker may go on after the cache is destroyed.
    auto work = [bytes = std::move(bytes), boxes]() {
        Decoded out;
        // Read at the largest box asked for (a JPEG is scaled down while it
        // is decoded), from the size its header gives.
        const QSize original = SafeImage::probeSize(bytes);
        // An Decoded without images is what marks the failure after the worker returns.
        if (!original.isValid())
            return out;
        QSize largest;
        // For a 400x200 source, 100x100 Inside needs 100x50 and 100x100 Cover needs 200x100: one
        // decode at 200x100 serves both.
        for (const Box &box : boxes)
            largest = largest.expandedTo(fittedSize(original, box.size, box.fit));
        SafeImage::DecodeOptions options;
        if (largest != original)
            options.box = largest;
        const QImage source = SafeImage::decode(bytes, options);
        if (source.isNull())
            return out;
        out.source = original;
        for (const Box &box : boxes) {
            const QSize size = fittedSize(original, box.size, box.fit);
            out.images.append({box, drawable(size == source.size()
                                                 ? source
                                                 : source.scaled(size, Qt::IgnoreAspectRatio,
                                                                 Qt::SmoothTransformation))});
        }
        return out;
    };
    Decoded decoded = co_await runOnWorker(std::move(work), &decodePool());
    // The cache may have been destroyed during the wait, so this test precedes any use of a
    // member.
    if (!alive)
        co_return;
    --m_decoding;
    // Unlike boxes, this list includes those added by ask and rebox during the decode. Taking it
    // also ends the stage, so new requests go to the queue.
    const QList<Box> wanted = m_decodingBoxes.take(key);
    // Tested before the failure below, so that bytes already forgotten cannot mark the address as
    // failed.
    if (m_stale.remove(key)) {
        // Forgotten meanwhile: loaded again for whoever waits.
        m_queue.append(Waiting{key, wanted, 1});
        pump();
        co_return;
    }
    if (decoded.images.isEmpty()) {
        m_failed.insert(key);
        m_askers.remove(key);
        Q_EMIT imageFailed(key);
        pump();
        co_return;
    }
    for (auto &[box, image] : decoded.images)
        insert(key, Entry{std::move(image), box, decoded.source, 0});
    // Boxes asked for while the picture was decoded: made from what arrived,
    // or asked for again.
    for (const Box &box : wanted) {
        // findKey keeps what it makes, so a box served here is ready when the widgets repaint.
        if (!boxes.contains(box) && findKey(key, box).isNull())
            m_queue.append(Waiting{key, {box}, 0});
    }
    repaintAskers(key);
    Q_EMIT imageReady(key);
    // Comes last, to fill the freed slot and start what was just queued again.
    pump();
}

void PictureCache::insert(const QString &key, Entry entry)
{
    // The newest stamp makes evict reach this entry last.
    entry.used = ++m_clock;
    QList<Entry> &kept = m_entries[key];
    for (Entry &old : kept) {
        if (old.box == entry.box) {
            // A replaced picture changes the bytes by the difference only, 6000 for 4000 adding
            // 2000, and the count not at all.
            m_bytes += entry.image.sizeInBytes() - old.image.sizeInBytes();
            old = std::move(entry);
            evict();
            return;
        }
    }
    m_bytes += entry.image.sizeInBytes();
    ++m_entryCount;
    kept.append(std::move(entry));
    evict();
}

void PictureCache::evict()
{
    // The byte limit spares a last picture: one of 6000x6000 at 4 bytes a pixel takes 144,000,000
    // bytes, above the limit of 134,217,728, and stays while it is alone.
    while (m_entryCount > m_capacity || (m_bytes > kMaxPixelBytes && m_entryCount > 1)) {
        QString oldestKey;
        qsizetype oldestAt = -1;
        quint64 oldestUsed = std::numeric_limits<quint64>::max();
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
            for (qsizetype i = 0; i < it->size(); ++i) {
                if (it->at(i).used < oldestUsed) {
                    oldestUsed = it->at(i).used;
                    oldestKey = it.key();
                    oldestAt = i;
                }
            }
        }
        // Without an entry to drop the loop would never end.
        if (oldestAt < 0)
            return;
        QList<Entry> &kept = m_entries[oldestKey];
        m_bytes -= kept.at(oldestAt).image.sizeInBytes();
        --m_entryCount;
        kept.removeAt(oldestAt);
        // An empty list would leave its key in m_entries for good.
        if (kept.isEmpty())
            m_entries.remove(oldestKey);
    }
}

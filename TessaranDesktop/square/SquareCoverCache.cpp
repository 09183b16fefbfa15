/*
 * Hands pictures to painting code without making it wait: a lookup returns what is held or an
 * empty image, and a miss sends the address through the queue, a load and a worker decode into the
 * cache, ending in imageReady. Loads and decodes share one budget, and pump runs again whenever a
 * place in it comes free. The worker step owns its input and touches no member.
 */
#include "square/SquareCoverCache.h"

#include "client/MediaNetwork.h"
#include "client/OnWorker.h"
#include "client/SafeImage.h"
#include "client/Spawn.h"


#include <algorithm>

// Zero or negative limits become 1, so a picture just stored outlives its own evict call.
SquareCoverCache::SquareCoverCache(int maxWidth, int capacity, bool scriptedMode, QObject *parent)
    : QObject(parent)
    , m_maxWidth(std::max(1, maxWidth))
    , m_capacity(std::max(1, capacity))
    , m_scripted(scriptedMode)
{
}

SquareCoverCache::~SquareCoverCache()
{
    m_lifetime.end();
    // The hash is emptied before the aborts, so an onLoaded call raised by one finds no entry and
    // starts nothing new.
    const QList<MediaLoad *> loads = m_loads.keys();
    m_loads.clear();
    for (MediaLoad *load : loads) {
        load->abort();
        delete load;
    }
}

QImage SquareCoverCache::image(const QString &urlText, QSize box)
{
    const auto it = m_images.find(urlText);
    // The address alone is the key: the box of the first accepted request decides the size that is
    // kept.
    if (it != m_images.end()) {
        it->used = ++m_clock;
        return it->image;
    }
    if (m_scripted || m_asked.contains(urlText) || !webURL(urlText))
        return {};
    m_asked.insert(urlText);
    m_queue.append(urlText);
    if (box.isValid() && !box.isEmpty())
        m_boxes.insert(urlText, box);
    // Only the newest requests wait; the older ones may be asked again
    // when their card is painted again.
    while (m_queue.size() > kQueued) {
        const QString dropped = m_queue.takeFirst();
        m_asked.remove(dropped);
        m_boxes.remove(dropped);
    }
    pump();
    return {};
}

void SquareCoverCache::pump()
{
    // Decodes count too, which bounds the answers held in memory: 4 loads and 2 decodes make 6, so
    // no load starts.
    while (!m_queue.isEmpty() && m_loads.size() + m_decoding < kParallel) {
        const QString urlText = m_queue.takeLast();
        const std::optional<QUrl> url = webURL(urlText);
        if (!url) {
            m_boxes.remove(urlText);
            continue;
        }
        m_requested.append(*url);
        auto *load = new MediaLoad(*url, this);
        m_loads.insert(load, urlText);
        connect(load, &MediaLoad::loaded, this,
                [this, load, urlText](const QByteArray &bytes) { onLoaded(load, urlText, bytes); });
        connect(load, &MediaLoad::failed, this, [this, load, urlText] { onLoaded(load, urlText, std::nullopt); });
    }
}

void SquareCoverCache::onLoaded(MediaLoad *load, QString urlText, std::optional<QByteArray> bytes)
{
    // Deleted later because the load may still be emitting the signal that led here.
    load->deleteLater();
    if (m_loads.remove(load) == 0)
        return;
    if (!bytes) {
        // Failed: the placeholder stays; not asked for again.
        m_boxes.remove(urlText);
        pump();
        return;
    }
    // The place passes from load to decode, so the sum is unchanged and pump is not needed here.
    ++m_decoding;
    const QSize box = m_boxes.take(urlText);
    spawn(decode(std::move(*bytes), std::move(urlText), box), "SquareCoverCache.decode");
}

QCoro::Task<void> SquareCoverCache::decode(QByteArray bytes, QString urlText, QSize box)
{
    const auto alive = m_lifetime.guard();
    const int maxWidth = m_maxWidth;
    auto work = [bytes = std::move(bytes), maxWidth, box]() {
        QImage image = SafeImage::decode(bytes);
        if (!image.isNull() && box.isValid() && !box.isEmpty()) {
            // Painted at this size: no scaling is left for the main thread.
            const QSize fitted = image.size().scaled(box, Qt::KeepAspectRatio);
            // A 1920 x 1080 image in a 320 x 320 box becomes 320 x 180. Smaller images are not
            // enlarged, and one so flat that its height rounds to 0 stays unscaled.
            if (fitted.width() < image.width() && !fitted.isEmpty())
                image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        } else if (!image.isNull() && image.width() > maxWidth) {
            image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
        }
        if (!image.isNull())
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        return image;
    };
    QImage image = co_await runOnWorker(std::move(work), &decodePool());
    if (!alive)
        co_return;
    --m_decoding;
    // A null image leaves the address in m_asked, so undecodable answers are not fetched again. A
    // stored one leaves the set and can be asked for anew after eviction.
    if (!image.isNull()) {
        m_images.insert(urlText, Entry{std::move(image), ++m_clock});
        m_asked.remove(urlText);
        evict();
        Q_EMIT imageReady(urlText);
    }
    pump();
}

void SquareCoverCache::evict()
{
    while (m_images.size() > m_capacity) {
        auto oldest = m_images.begin();
        for (auto it = m_images.begin(); it != m_images.end(); ++it) {
            if (it->used < oldest->used)
                oldest = it;
        }
        m_images.erase(oldest);
    }
}

#include "square/SquareCoverCache.h"

#include "client/MediaNetwork.h"
#include "client/OnWorker.h"
#include "client/SafeImage.h"
#include "client/Spawn.h"


#include <algorithm>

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
    const QList<MediaLoad *> loads = m_loads.keys();
    m_loads.clear();
    for (MediaLoad *load : loads) {
        load->abort();
        delete load;
    }
}

QImage SquareCoverCache::image(const QString &urlText)
{
    const auto it = m_images.find(urlText);
    if (it != m_images.end()) {
        it->used = ++m_clock;
        return it->image;
    }
    if (m_scripted || m_asked.contains(urlText) || !webURL(urlText))
        return {};
    m_asked.insert(urlText);
    m_queue.append(urlText);
    // Only the newest requests wait; the older ones may be asked again
    // when their card is painted again.
    while (m_queue.size() > kQueued)
        m_asked.remove(m_queue.takeFirst());
    pump();
    return {};
}

void SquareCoverCache::pump()
{
    while (!m_queue.isEmpty() && m_loads.size() + m_decoding < kParallel) {
        const QString urlText = m_queue.takeLast();
        const std::optional<QUrl> url = webURL(urlText);
        if (!url)
            continue;
        m_requested.append(*url);
        auto *load = new MediaLoad(*url, this);
        m_loads.insert(load, urlText);
        connect(load, &MediaLoad::loaded, this,
                [this, load, urlText](const QByteArray &bytes) { onLoaded(load, urlText, bytes); });
        connect(load, &MediaLoad::failed, this, [this, load] { onLoaded(load, QString(), std::nullopt); });
    }
}

void SquareCoverCache::onLoaded(MediaLoad *load, QString urlText, std::optional<QByteArray> bytes)
{
    load->deleteLater();
    if (m_loads.remove(load) == 0)
        return;
    if (!bytes) {
        // Failed: the placeholder stays; not asked for again.
        pump();
        return;
    }
    ++m_decoding;
    spawn(decode(std::move(*bytes), std::move(urlText)), "SquareCoverCache.decode");
}

QCoro::Task<void> SquareCoverCache::decode(QByteArray bytes, QString urlText)
{
    const auto alive = m_lifetime.guard();
    const int maxWidth = m_maxWidth;
    auto work = [bytes = std::move(bytes), maxWidth]() {
        QImage image = SafeImage::decode(bytes);
        if (!image.isNull() && image.width() > maxWidth)
            image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
        if (!image.isNull())
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        return image;
    };
    QImage image = co_await runOnWorker(std::move(work));
    if (!alive)
        co_return;
    --m_decoding;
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

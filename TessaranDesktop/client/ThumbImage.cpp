/*
 * Shows a web image over a placeholder widget, with decoded images shared through a cache bounded
 * in bytes. startLoad resolves the address and either takes a cached image or starts a download;
 * onLoaded passes the bytes to showDecoded, which decodes and shrinks them on a worker, then fills
 * the cache and the widget. m_reply identifies the current download and m_load the current
 * attempt, so results of abandoned ones are dropped. After m_image changes, the layer must be told
 * through imageChanged, because it keeps a scaled copy.
 */
#include "client/ThumbImage.h"

#include "client/MediaNetwork.h"
#include "client/SafeImage.h"
#include "client/OnWorker.h"
#include "client/Spawn.h"

#include <QCache>
#include <QCoreApplication>
#include <QThreadPool>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QResizeEvent>
#include <QtMath>

#include <cmath>

namespace {

struct CachedImage
{
    QImage image;
    // An image that is not reduced has all the source's pixels and serves any frame; a reduced one
    // must be checked against the frame before reuse.
    bool reduced = false; // decoded smaller than the source
};

struct Decoded
{
    QImage image;
    bool reduced = false;
};

// Main thread only; keyed by the resolved address.
QCache<QString, CachedImage> &imageCache()
{
    // Entries are charged their pixel bytes on insertion, so the limit is on memory, not on the
    // number of images.
    static QCache<QString, CachedImage> cache(ThumbImage::kCacheBytes);
    return cache;
}

QString cacheKey(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

// Both sides must be large enough: 200x100 does not cover 150x120.
bool covers(QSize have, QSize want)
{
    return have.width() >= want.width() && have.height() >= want.height();
}

} // namespace

// Draws the loaded image above the placeholder; transparent without one.
class ThumbImage::ImageLayer final : public QWidget
{
public:
    explicit ImageLayer(ThumbImage *owner)
        : QWidget(owner)
        , m_owner(owner)
    {
        // Lets clicks reach the widgets under the layer, which spans the whole frame.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    void imageChanged()
    {
        // paintEvent compares only sizes, so without this a new image of the same scaled size
        // would leave the old one on screen.
        m_scaled = QPixmap();
        // An image without transparency filling the frame covers everything
        // under it: what lies beneath (placeholder, card) is not painted again
        // when it arrives or repaints.
        const QImage &image = m_owner->m_image;
        setAttribute(Qt::WA_OpaquePaintEvent,
                     m_owner->m_contentMode == ContentMode::Fill && !image.isNull() && !image.hasAlphaChannel());
        update();
    }

protected:
    void resizeEvent(QResizeEvent *) override { m_scaled = QPixmap(); }

    void paintEvent(QPaintEvent *) override
    {
        const QImage &image = m_owner->m_image;
        if (image.isNull() || width() <= 0 || height() <= 0)
            return;
        const Qt::AspectRatioMode aspect = m_owner->m_contentMode == ContentMode::Fill
                                               ? Qt::KeepAspectRatioByExpanding
                                               : Qt::KeepAspectRatio;
        const qreal ratio = devicePixelRatioF();
        // Works in device pixels, rounded up so the frame's edge is not left short: 101 wide at
        // ratio 1.25 is 126.25, so 127.
        const QSize frame(qCeil(width() * ratio), qCeil(height() * ratio));
        const QSize target = image.size().scaled(frame, aspect);
        if (target.isEmpty())
            return;
        if (m_scaled.size() != target) {
            // The image usually arrives decoded at this very size.
            m_scaled = QPixmap::fromImage(image.size() == target
                                              ? image
                                              : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
        m_scaled.setDevicePixelRatio(ratio);
        QPainter painter(this);
        painter.setClipRect(rect());
        // On whole device pixels: the raster engine blits such an image on
        // this thread, while one between pixels is blended in parts on Qt's
        // global thread pool (and waited for).
        const QPointF topLeft(std::round((width() * ratio - target.width()) / 2) / ratio,
                              std::round((height() * ratio - target.height()) / 2) / ratio);
        // For Fill, a 400x300 image in a 100x100 frame at ratio 1 scales to 133x100 and starts at
        // round(-16.5) = -17; the overhang on both sides is clipped.
        painter.drawPixmap(topLeft, m_scaled);
    }

private:
    ThumbImage *m_owner;
    QPixmap m_scaled;
};

ThumbImage::ThumbImage(std::optional<QString> url, ContentMode contentMode, QWidget *placeholder, QWidget *parent,
                       bool scriptedMode)
    : QWidget(parent)
    , m_url(std::move(url))
    , m_contentMode(contentMode)
    , m_scriptedMode(scriptedMode)
    , m_placeholder(placeholder ? placeholder : new QWidget)
    , m_layer(nullptr)
{
    // The widget takes ownership of the placeholder. Reparenting hides a widget, hence the
    // explicit show.
    m_placeholder->setParent(this);
    m_placeholder->setGeometry(rect());
    m_placeholder->show();
    m_layer = new ImageLayer(this);
    m_layer->setGeometry(rect());
    m_layer->raise();
    // A state change made here is emitted before a caller can connect to the new object.
    startLoad();
}

ThumbImage::~ThumbImage()
{
    // Ended first, so a decode still running on a worker finds its guard invalid when it resumes
    // and leaves the members alone.
    m_lifetime.end();
    abandonLoad();
}

void ThumbImage::clearCache()
{
    imageCache().clear();
}

int ThumbImage::cachedImageCount()
{
    return int(imageCache().count());
}

// Gives the size an image is kept at, never enlarged. A 4000x3000 source for a 200x200 target
// becomes 266x200 with Fill and 200x150 otherwise; a 100x100 source stays as it is. An empty
// target also keeps the source size.
QSize ThumbImage::decodedSize(QSize source, QSize target, ContentMode mode)
{
    if (source.isEmpty() || target.isEmpty())
        return source;
    const QSize scaled = source.scaled(target, mode == ContentMode::Fill ? Qt::KeepAspectRatioByExpanding
                                                                        : Qt::KeepAspectRatio);
    if (scaled.isEmpty() || covers(scaled, source))
        return source;
    return scaled;
}

std::optional<QUrl> ThumbImage::resolveURL(const std::optional<QString> &url, bool scriptedMode)
{
    if (scriptedMode || !url)
        return std::nullopt;
    return webURL(*url);
}

void ThumbImage::setUrl(std::optional<QString> url)
{
    // Setting the same address does not retry a failed load; reload does.
    if (url == m_url)
        return;
    m_url = std::move(url);
    abandonLoad();
    m_image = QImage();
    m_reduced = false;
    m_layer->imageChanged();
    startLoad();
}

void ThumbImage::reload()
{
    abandonLoad();
    // The entry has to go before startLoad, which would otherwise show the same cached image
    // again. Other widgets showing it hold their own m_image and are not affected.
    if (m_resolved)
        imageCache().remove(cacheKey(*m_resolved));
    m_image = QImage();
    m_reduced = false;
    m_layer->imageChanged();
    startLoad();
}

QSize ThumbImage::sizeHint() const
{
    // The size comes from the placeholder alone, so an arriving image does not shift the layout
    // around it.
    return m_placeholder->sizeHint();
}

QSize ThumbImage::minimumSizeHint() const
{
    return m_placeholder->minimumSizeHint();
}

void ThumbImage::resizeEvent(QResizeEvent *event)
{
    m_placeholder->setGeometry(QRect(QPoint(0, 0), event->size()));
    m_layer->setGeometry(QRect(QPoint(0, 0), event->size()));
    // A reduced image too small for the new frame is fetched again at the
    // new size; it stays on screen meanwhile.
    if (m_state == State::Loaded && m_reduced) {
        // The source's size is not kept, so the image's size times 64 stands in for a large source
        // of the same shape. For a 100x75 image fitted into 200x200 pixels that is 6400x4800,
        // which gives 200x150: more than is held, so it is fetched again.
        const QSize want = decodedSize(m_image.size() * 64, drawnPixels(), m_contentMode);
        if (!covers(m_image.size(), want)) {
            abandonLoad();
            // With true, the exception for hidden widgets is off, so a cached copy that is too
            // small is not accepted again.
            startLoad(true);
        }
    }
}

QSize ThumbImage::drawnPixels() const
{
    // Rounds as the layer's paintEvent does, so an image reduced to this frame can be drawn
    // without a second scaling.
    const qreal ratio = devicePixelRatioF();
    return QSize(qCeil(width() * ratio), qCeil(height() * ratio));
}

void ThumbImage::startLoad(bool needFullFrame)
{
    // Makes any decode still under way stale: showDecoded compares the number it was given with
    // this one.
    ++m_load;
    m_resolved = resolveURL(m_url, m_scriptedMode);
    if (!m_resolved) {
        setState(State::Empty);
        return;
    }
    if (const CachedImage *cached = imageCache().object(cacheKey(*m_resolved))) {
        // A hidden widget has no settled frame yet: its first resize on
        // showing fetches again when the image is too small.
        const QSize want = decodedSize(cached->image.size() * 64, drawnPixels(), m_contentMode);
        if (!cached->reduced || (!needFullFrame && !isVisible()) || covers(cached->image.size(), want)) {
            m_image = cached->image;
            m_reduced = cached->reduced;
            setState(State::Loaded);
            m_layer->imageChanged();
            return;
        }
    }
    setState(State::Loading);
    auto *load = new MediaLoad(*m_resolved, this, kMaxBytes);
    m_reply = load;
    // The handlers receive the load that sent the signal, so they can tell a replaced download
    // from the current one.
    connect(load, &MediaLoad::loaded, this, [this, load](const QByteArray &bytes) { onLoaded(load, bytes); });
    connect(load, &MediaLoad::failed, this, [this, load] { onFailed(load); });
}

void ThumbImage::fail()
{
    setState(State::Failed);
    // An image can still be on screen when a fetch for a larger frame fails; clearing it brings
    // the placeholder back.
    if (!m_image.isNull()) {
        m_image = QImage();
        m_reduced = false;
        m_layer->imageChanged();
    }
}

void ThumbImage::abandonLoad()
{
    if (!m_reply)
        return;
    MediaLoad *load = m_reply;
    // Cleared before the abort, so a failure reported by the abort itself no longer matches
    // m_reply and cannot set Failed.
    m_reply = nullptr;
    load->abort();
    load->deleteLater();
}

void ThumbImage::onFailed(MediaLoad *load)
{
    load->deleteLater();
    if (load != m_reply)
        return;
    m_reply = nullptr;
    fail();
}

// The frame is measured when the bytes arrive, not when the download began, so a resize in between
// counts.
void ThumbImage::onLoaded(MediaLoad *load, const QByteArray &bytes)
{
    load->deleteLater();
    if (load != m_reply)
        return;
    m_reply = nullptr;
    // Still Loading until the image is decoded.
    spawn(showDecoded(bytes, m_load, drawnPixels()), "ThumbImage.decode");
}

// The bytes are taken by value because the coroutine outlives the signal that delivered them.
QCoro::Task<void> ThumbImage::showDecoded(QByteArray bytes, quint64 load, QSize target)
{
    const auto alive = m_lifetime.guard();
    // Copied here so that the job on the worker reads nothing from the widget.
    const ContentMode mode = m_contentMode;
    auto job = [bytes = std::move(bytes), target, mode]() {
        Decoded out;
        QImage image = SafeImage::decode(bytes);
        const QSize size = decodedSize(image.size(), target, mode);
        if (!image.isNull() && size != image.size()) {
            image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            out.reduced = true;
        }
        // Converted here so that drawing it costs the main thread nothing.
        if (!image.isNull() && image.format() != QImage::Format_ARGB32_Premultiplied
            && image.format() != QImage::Format_RGB32)
            image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                  : QImage::Format_RGB32);
        out.image = std::move(image);
        return out;
    };
    Decoded decoded = co_await runOnWorker(std::move(job), &decodePool());
    // The guard is tested first, since m_load may only be read while the widget exists.
    if (!alive || load != m_load)
        co_return;
    if (decoded.image.isNull()) {
        fail();
        co_return;
    }
    if (m_resolved) {
        auto *entry = new CachedImage{decoded.image, decoded.reduced};
        // The cache owns the entry and may delete it at once when it exceeds the limit, so the
        // widget takes its image from decoded, not from the entry. A smaller version under the
        // same key is replaced.
        imageCache().insert(cacheKey(*m_resolved), entry, qMax<qsizetype>(1, decoded.image.sizeInBytes()));
    }
    m_image = std::move(decoded.image);
    m_reduced = decoded.reduced;
    setState(State::Loaded);
    m_layer->imageChanged();
}

void ThumbImage::setState(State state)
{
    if (m_state == state)
        return;
    // Stored before the signal, so a listener reading the state sees the new one.
    m_state = state;
    Q_EMIT stateChanged();
}

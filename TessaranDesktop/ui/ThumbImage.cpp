#include "ui/ThumbImage.h"

#include "client/MediaNetwork.h"
#include "ui/PictureCache.h"
#include "ui/WidgetPaint.h"

#include <QMetaObject>
#include <QPainter>
#include <QResizeEvent>
#include <QtMath>

#include <cmath>
#include <utility>

namespace {

bool covers(QSize have, QSize want)
{
    return have.width() >= want.width() && have.height() >= want.height();
}

PictureCache::Fit fitOf(ThumbImage::ContentMode mode)
{
    return mode == ThumbImage::ContentMode::Fill ? PictureCache::Fit::Cover : PictureCache::Fit::Inside;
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
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    void imageChanged()
    {
        // An image without transparency filling the frame covers everything
        // under it: what lies beneath (placeholder, card) is not painted again
        // when it arrives or repaints.
        const QImage &image = m_owner->m_image;
        setAttribute(Qt::WA_OpaquePaintEvent,
                     m_owner->m_contentMode == ContentMode::Fill && !image.isNull() && !image.hasAlphaChannel());
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QImage &image = m_owner->m_image;
        if (image.isNull() || width() <= 0 || height() <= 0)
            return;
        const Qt::AspectRatioMode aspect = m_owner->m_contentMode == ContentMode::Fill
                                               ? Qt::KeepAspectRatioByExpanding
                                               : Qt::KeepAspectRatio;
        const qreal ratio = devicePixelRatioF();
        const QSize frame(qCeil(width() * ratio), qCeil(height() * ratio));
        const QSize target = image.size().scaled(frame, aspect);
        if (target.isEmpty())
            return;
        QPainter painter(this);
        painter.setClipRect(rect());
        // On whole device pixels: the raster engine blits such an image on
        // this thread, while one between pixels is blended in parts on Qt's
        // global thread pool (and waited for). A picture kept at another
        // size (the cache keeps one per address) is fitted as it is drawn,
        // in bands kept on this thread.
        const QRectF where(std::round((width() * ratio - target.width()) / 2) / ratio,
                           std::round((height() * ratio - target.height()) / 2) / ratio, target.width() / ratio,
                           target.height() / ratio);
        if (image.size() == target) {
            painter.drawImage(where, image);
            return;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        WidgetPaint::paintInBands(painter, where.toAlignedRect(), [&] { painter.drawImage(where, image); }, 1);
    }

private:
    ThumbImage *m_owner;
};

ThumbImage::ThumbImage(std::optional<QString> url, ContentMode contentMode, QWidget *placeholder, bool scriptedMode,
                       QWidget *parent, PictureCache *pictures)
    : QWidget(parent)
    , m_url(std::move(url))
    , m_contentMode(contentMode)
    , m_scriptedMode(scriptedMode)
    , m_placeholder(placeholder ? placeholder : new QWidget)
    , m_layer(nullptr)
{
    m_placeholder->setParent(this);
    m_placeholder->setGeometry(rect());
    m_placeholder->show();
    m_layer = new ImageLayer(this);
    m_layer->setGeometry(rect());
    m_layer->raise();
    if (pictures) {
        m_pictures = pictures;
        connect(pictures, &PictureCache::imageReady, this, &ThumbImage::onReady);
        connect(pictures, &PictureCache::imageFailed, this, &ThumbImage::onFailed);
    }
    startLoad();
}

ThumbImage::~ThumbImage()
{
    abandonLoad();
}

PictureCache *ThumbImage::pictures() const
{
    return m_pictures;
}

QSize ThumbImage::decodedSize(QSize source, QSize target, ContentMode mode)
{
    return PictureCache::fittedSize(source, target, fitOf(mode));
}

std::optional<QUrl> ThumbImage::resolveURL(const std::optional<QString> &url, bool scriptedMode)
{
    if (scriptedMode || !url)
        return std::nullopt;
    return webURL(*url);
}

void ThumbImage::setUrl(std::optional<QString> url)
{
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
    if (m_resolved && m_pictures)
        m_pictures->forget(addressText());
    m_image = QImage();
    m_reduced = false;
    m_layer->imageChanged();
    startLoad();
}

QSize ThumbImage::sizeHint() const
{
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
    // Resized while the picture loads: decoded for the new size.
    if (!m_waitingKey.isEmpty() && m_pictures && drawnPixels() != m_waitingBox) {
        m_pictures->rebox(m_waitingKey, m_waitingBox, drawnPixels(), fitOf(m_contentMode));
        m_waitingBox = drawnPixels();
    }
    // A reduced image too small for the new frame is fetched again at the
    // new size; it stays on screen meanwhile.
    if (m_state == State::Loaded && m_reduced) {
        const QSize want = decodedSize(m_image.size() * 64, drawnPixels(), m_contentMode);
        if (!covers(m_image.size(), want)) {
            abandonLoad();
            startLoad(true);
        }
    }
}

QSize ThumbImage::drawnPixels() const
{
    const qreal ratio = devicePixelRatioF();
    return QSize(qCeil(width() * ratio), qCeil(height() * ratio));
}

QString ThumbImage::addressText() const
{
    return m_resolved ? m_resolved->toString(QUrl::FullyEncoded) : QString();
}

bool ThumbImage::findPictures()
{
    if (m_pictures)
        return true;
    PictureCache *found = PictureCache::of(this);
    if (!found)
        return false;
    m_pictures = found;
    connect(found, &PictureCache::imageReady, this, &ThumbImage::onReady);
    connect(found, &PictureCache::imageFailed, this, &ThumbImage::onFailed);
    return true;
}

void ThumbImage::startLoad(bool needFullFrame, bool lookedAgain)
{
    m_resolved = resolveURL(m_url, m_scriptedMode);
    if (!m_resolved) {
        m_awaitingPictures = false;
        setState(State::Empty);
        return;
    }
    // Made away from its window (a row built before it is placed): the cache
    // is looked for again on the next turn, when it has been placed. One
    // that still has none then makes none of its own: it says so once and
    // shows its placeholder.
    if (!findPictures()) {
        if (lookedAgain) {
            noPictures();
            return;
        }
        setState(State::Loading);
        if (!m_awaitingPictures) {
            m_awaitingPictures = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_awaitingPictures)
                        return;
                    m_awaitingPictures = false;
                    startLoad(false, true);
                },
                Qt::QueuedConnection);
        }
        return;
    }
    m_awaitingPictures = false;
    const QString address = addressText();
    const QSize box = drawnPixels();
    const PictureCache::Fit fit = fitOf(m_contentMode);
    // A hidden widget has no settled frame yet: it takes any kept picture,
    // and its first resize on showing asks again when that is too small.
    const PictureCache::Picture kept = !needFullFrame && !isVisible() ? m_pictures->largest(address)
                                                                     : m_pictures->find(address, box, fit);
    if (!kept.isNull()) {
        showImage(kept.image, kept.reduced());
        return;
    }
    setState(State::Loading);
    m_waitingKey = m_pictures->keyOf(address);
    m_waitingBox = box;
    m_pictures->request(address, box, fit);
}

void ThumbImage::showImage(const QImage &image, bool reduced)
{
    m_image = image;
    m_reduced = reduced;
    setState(State::Loaded);
    m_layer->imageChanged();
}

void ThumbImage::noPictures()
{
    if (!std::exchange(m_reportedMissing, true))
        PictureCache::reportMissing(this);
    fail();
}

void ThumbImage::fail()
{
    setState(State::Failed);
    if (!m_image.isNull()) {
        m_image = QImage();
        m_reduced = false;
        m_layer->imageChanged();
    }
}

void ThumbImage::abandonLoad()
{
    m_awaitingPictures = false;
    if (m_waitingKey.isEmpty())
        return;
    const QString key = std::exchange(m_waitingKey, QString());
    if (m_pictures)
        m_pictures->withdraw(key);
}

void ThumbImage::onReady(const QString &key)
{
    if (key != m_waitingKey)
        return;
    const PictureCache::Picture arrived = m_pictures->find(key, m_waitingBox, fitOf(m_contentMode));
    // Decoded for another box too small for this one: this one's is coming.
    if (arrived.isNull())
        return;
    m_waitingKey.clear();
    showImage(arrived.image, arrived.reduced());
}

void ThumbImage::onFailed(const QString &key)
{
    if (key != m_waitingKey)
        return;
    m_waitingKey.clear();
    fail();
}

void ThumbImage::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

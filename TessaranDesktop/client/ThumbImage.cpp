#include "client/ThumbImage.h"

#include "client/MediaNetwork.h"
#include "client/SafeImage.h"
#include "client/Spawn.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QResizeEvent>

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
        m_scaled = QPixmap();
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
        const QSize target = image.size().scaled(size(), aspect);
        if (target.isEmpty())
            return;
        if (m_scaled.size() != target)
            m_scaled = QPixmap::fromImage(image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        QPainter painter(this);
        painter.setClipRect(rect());
        const QPoint topLeft((width() - target.width()) / 2, (height() - target.height()) / 2);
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
    m_placeholder->setParent(this);
    m_placeholder->setGeometry(rect());
    m_placeholder->show();
    m_layer = new ImageLayer(this);
    m_layer->setGeometry(rect());
    m_layer->raise();
    startLoad();
}

ThumbImage::~ThumbImage()
{
    m_lifetime.end();
    abandonLoad();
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
}

void ThumbImage::startLoad()
{
    ++m_load;
    m_resolved = resolveURL(m_url, m_scriptedMode);
    if (!m_resolved) {
        m_state = State::Empty;
        return;
    }
    m_state = State::Loading;
    QNetworkReply *reply = mediaNetworkManager().get(mediaRequest(*m_resolved));
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
}

void ThumbImage::abandonLoad()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    // Aborting emits finished; nothing of this object may run from it.
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void ThumbImage::onFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError || !status.isValid() || status.toInt() / 100 != 2) {
        m_state = State::Failed;
        return;
    }
    // Still Loading until the image is decoded.
    spawn(showDecoded(reply->readAll(), m_load), "ThumbImage.decode");
}

QCoro::Task<void> ThumbImage::showDecoded(QByteArray bytes, quint64 load)
{
    const auto alive = m_lifetime.guard();
    QImage image = co_await SafeImage::decodeOffThread(std::move(bytes));
    if (!alive || load != m_load)
        co_return;
    if (image.isNull()) {
        m_state = State::Failed;
        co_return;
    }
    m_image = std::move(image);
    m_state = State::Loaded;
    m_layer->imageChanged();
}

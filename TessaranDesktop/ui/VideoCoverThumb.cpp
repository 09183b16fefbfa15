/*
 * Shows a video's cover in one of three ways fixed at construction by the mode: a remote picture
 * in a child widget, a gradient child, or a test picture this widget paints itself. The
 * constructor and setVideoURL both go through rebuild, which swaps the children to suit the
 * current address. At most one of m_thumb and m_gradient is set after it, and resizeEvent keeps
 * that child at the full frame.
 */
#include "ui/VideoCoverThumb.h"

#include "client/AvatarPlaceholder.h"
#include "client/CoverSnapshot.h"
#include "client/DSColor.h"
#include "client/LaunchArgs.h"
#include "client/ScalarSum.h"
#include "ui/ThumbImage.h"

#include <QImage>
#include <QPainter>
#include <QResizeEvent>

// The cover gradient of a seed, filling the widget.
class VideoCoverThumb::Gradient final : public QWidget
{
public:
    Gradient(qint64 seed, QWidget *parent)
        : QWidget(parent)
        , m_seed(seed)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setSeed(qint64 seed)
    {
        m_seed = seed;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QBrush(coverPlaceholderGradient(m_seed)));
    }

private:
    qint64 m_seed;
};

VideoCoverThumb::VideoCoverThumb(bool scriptedMode, QString videoURL, int width, QWidget *parent)
    : VideoCoverThumb(modeFor(processArguments(), scriptedMode), std::move(videoURL), width, parent)
{
}

VideoCoverThumb::VideoCoverThumb(Mode mode, QString videoURL, int width, QWidget *parent, QString bucket)
    : QWidget(parent)
    , m_mode(mode)
    , m_videoURL(std::move(videoURL))
    , m_width(width)
    , m_bucket(bucket.isEmpty() ? CoverSnapshot::bucketHost() : std::move(bucket))
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    rebuild();
}

// Both children have this widget as parent, so QWidget's destructor deletes them.
VideoCoverThumb::~VideoCoverThumb() = default;

VideoCoverThumb::Mode VideoCoverThumb::modeFor(const QStringList &arguments, bool scriptedMode)
{
    // Outside scripted mode the launch flag has no effect.
    if (!scriptedMode)
        return Mode::Live;
    return arguments.contains(QStringLiteral("-uiTestOverflowCover")) ? Mode::OverflowTest : Mode::Scripted;
}

const QImage &VideoCoverThumb::overflowCoverTestImage()
{
    static const QImage image = [] {
        QImage picture(720, 1280, QImage::Format_RGB32);
        picture.fill(DSColor::forcedCover()); // as the square's test covers
        return picture;
    }();
    return image;
}

qint64 VideoCoverThumb::seed() const
{
    return unicodeScalarSum(0, m_videoURL);
}

void VideoCoverThumb::setVideoURL(QString videoURL)
{
    if (videoURL == m_videoURL)
        return;
    // Stored before rebuild, which reads the member for both the snapshot address and the seed.
    m_videoURL = std::move(videoURL);
    rebuild();
    update();
}

void VideoCoverThumb::rebuild()
{
    if (m_mode == Mode::OverflowTest) {
        delete m_gradient;
        m_gradient = nullptr;
        return;
    }
    // Scripted mode gets no address here and so always takes the gradient branch below.
    const std::optional<QString> snapshot =
        m_mode == Mode::Live ? CoverSnapshot::ossSnapshotURL(m_videoURL, m_width, m_bucket) : std::nullopt;
    if (!snapshot) {
        delete m_thumb;
        // Cleared because thumb(), resizeEvent and the next rebuild test this pointer.
        m_thumb = nullptr;
        if (!m_gradient)
            m_gradient = new Gradient(seed(), this);
        m_gradient->setSeed(seed());
        m_gradient->setGeometry(rect());
        // A child added to a parent that is already visible stays hidden until shown.
        m_gradient->show();
        return;
    }
    if (m_gradient && m_gradient->parent() == this) {
        delete m_gradient;
        m_gradient = nullptr;
    }
    // An existing picture widget is kept and redirected; the cast holds because the only
    // placeholder given to m_thumb is the Gradient made below.
    if (m_thumb) {
        // The placeholder follows the new address's seed.
        static_cast<Gradient *>(m_thumb->placeholder())->setSeed(seed());
        m_thumb->setUrl(*snapshot);
        return;
    }
    auto *placeholder = new Gradient(seed(), nullptr);
    m_thumb = new ThumbImage(*snapshot, ThumbImage::ContentMode::Fill, placeholder, false, this);
    m_thumb->setGeometry(rect());
    m_thumb->show();
}

QSize VideoCoverThumb::sizeHint() const
{
    // Multiplying first keeps the ratio in integer arithmetic: width 100 gives 1600 / 9 = 177,
    // where 16 / 9 alone would be 1.
    return QSize(m_width, m_width * 16 / 9);
}

void VideoCoverThumb::paintEvent(QPaintEvent *)
{
    if (m_mode != Mode::OverflowTest)
        return;
    // Aspect fill: the picture covers the frame and is cut at its edges.
    const QImage &image = overflowCoverTestImage();
    // In a 360 x 360 frame the 720 x 1280 picture becomes 360 x 640, and centring puts its top at
    // -140, so 140 pixels are cut above and below.
    const QSizeF target = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    const QRectF where(QPointF((width() - target.width()) / 2.0, (height() - target.height()) / 2.0), target);
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.drawImage(where, image);
}

void VideoCoverThumb::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QRect frame(QPoint(0, 0), event->size());
    if (m_thumb)
        m_thumb->setGeometry(frame);
    if (m_gradient)
        m_gradient->setGeometry(frame);
}

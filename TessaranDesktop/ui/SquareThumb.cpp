/*
 * Shows a cover in one of two ways, settled at construction by the cover mode. In the live and
 * scripted modes a ThumbImage child fills the widget, with a CoverPlaceholder beneath its picture,
 * and paintEvent draws nothing. In the two forced modes there is no child, and paintEvent draws a
 * flat fitted rectangle through paintCover. The static paintCover needs no thumb, only a painter,
 * and takes its gradient from the same seed function as the placeholder.
 */
#include "ui/SquareThumb.h"

#include "client/AvatarPlaceholder.h"
#include "client/DSColor.h"
#include "ui/CoverTitlePlaceholder.h"
#include "client/LaunchArgs.h"
#include "ui/ThumbImage.h"
#include "ui/WidgetPaint.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

// The placeholder: the cover gradient of the seed with the title centred.
class CoverPlaceholder final : public QWidget
{
public:
    CoverPlaceholder(qint64 seed, const std::optional<QString> &title, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_seed(seed)
    {
        setObjectName(QStringLiteral("square.thumb.placeholder"));
        // An empty title counts as none, the same test as in placeholderTitle, so what that
        // reports is what is drawn here.
        if (title && !title->isEmpty()) {
            auto *layout = new QVBoxLayout(this);
            layout->setContentsMargins(0, 0, 0, 0);
            auto *text = new CoverTitlePlaceholder(*title, this);
            text->setObjectName(QStringLiteral("square.thumb.title"));
            layout->addWidget(text, 0, Qt::AlignCenter);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        WidgetPaint::fillRectKeptOnThread(p, rect(), QBrush(coverPlaceholderGradient(m_seed)));
    }

private:
    qint64 m_seed;
};

// The fixed cover picture of the forced cover modes.
QColor forcedCoverColor()
{
    return DSColor::forcedCover();
}

} // namespace

// A forced cover flag wins over scriptedMode, so such a thumb gets no ThumbImage in either period
// mode. CoverMode is a scoped enum, so a bool cannot slip into the other constructor.
SquareThumb::SquareThumb(bool scriptedMode, QString url, qint64 seed, std::optional<QString> titlePlaceholder,
                         QWidget *parent)
    : SquareThumb(coverMode(scriptedMode), std::move(url), seed, std::move(titlePlaceholder), parent)
{
}

SquareThumb::SquareThumb(CoverMode mode, QString url, qint64 seed, std::optional<QString> titlePlaceholder,
                         QWidget *parent)
    : QWidget(parent)
    , m_mode(mode)
    , m_seed(seed)
    , m_title(std::move(titlePlaceholder))
{
    setObjectName(QStringLiteral("square.thumb"));
    // In the forced modes m_thumb stays null; thumb() then returns null and resizeEvent has to
    // test for it.
    if (m_mode == CoverMode::live || m_mode == CoverMode::scripted) {
        // Made without a parent because ThumbImage reparents the placeholder to itself and owns it
        // from then on.
        auto *placeholder = new CoverPlaceholder(m_seed, m_title);
        // The address is used as given (no trimming); only http and https load.
        m_thumb = new ThumbImage(std::optional<QString>(url), ThumbImage::ContentMode::Fit, placeholder,
                                 m_mode == CoverMode::scripted, this);
        // No layout manages the child, so its geometry is set here and again on each resize.
        m_thumb->setGeometry(rect());
    }
}

SquareThumb::~SquareThumb() = default;

SquareThumb *SquareThumb::createInMode(CoverMode mode, QString url, qint64 seed,
                                       std::optional<QString> titlePlaceholder, QWidget *parent)
{
    // Goes straight to the mode constructor, past coverMode, so the process's launch flags have no
    // say.
    return new SquareThumb(mode, std::move(url), seed, std::move(titlePlaceholder), parent);
}

SquareThumb::CoverMode SquareThumb::coverModeFor(const QStringList &arguments, bool scriptedMode)
{
    if (arguments.contains(QStringLiteral("-uiTestCoverLandscape")))
        return CoverMode::landscape;
    if (arguments.contains(QStringLiteral("-uiTestCoverPortrait")))
        return CoverMode::portrait;
    return scriptedMode ? CoverMode::scripted : CoverMode::live;
}

SquareThumb::CoverMode SquareThumb::coverMode(bool scriptedMode)
{
    // The forced cover of the process's flags; the mode is the caller's.
    static const CoverMode live = coverModeFor(processArguments(), false);
    // Two values are kept because a single static would freeze the mode of whichever caller came
    // first.
    static const CoverMode scripted = coverModeFor(processArguments(), true);
    return scriptedMode ? scripted : live;
}

std::optional<QString> SquareThumb::placeholderTitle() const
{
    if (m_title && !m_title->isEmpty())
        return m_title;
    return std::nullopt;
}

QRectF SquareThumb::fittedRect(const QRectF &rect, const QSizeF &picture)
{
    // Small pictures are enlarged too. For example, 1920 x 1080 in a 100 x 100 rect scales to 100
    // x 56.25 and, with half the spare height above it, starts 21.875 below the top.
    const QSizeF size = picture.scaled(rect.size(), Qt::KeepAspectRatio);
    return QRectF(QPointF(rect.x() + (rect.width() - size.width()) / 2.0, rect.y() + (rect.height() - size.height()) / 2.0),
                  size);
}

// The forced modes ignore both image and seed. The scripted mode draws the gradient even when
// image is not null.
void SquareThumb::paintCover(QPainter &painter, const QRectF &rect, CoverMode mode, const QImage &image, qint64 seed,
                             bool smooth)
{
    if (mode == CoverMode::landscape || mode == CoverMode::portrait) {
        // A 1920 x 1080 (or 1080 x 1920) picture fitted with its aspect kept.
        const QSizeF picture = mode == CoverMode::landscape ? QSizeF(1920, 1080) : QSizeF(1080, 1920);
        painter.fillRect(fittedRect(rect, picture), forcedCoverColor());
        return;
    }
    // A loaded picture stands on the frame's own background (black bands
    // around a landscape cover); the placeholder shows until then.
    if (!image.isNull() && mode == CoverMode::live) {
        // The one picture kept of the address, fitted as it is drawn, in
        // bands kept on this thread.
        const WidgetPaint::PainterStateGuard guard(painter);
        // Passing the flag itself, rather than only turning the hint on, lets false switch off
        // smoothing the caller had set.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        const QRectF where = fittedRect(rect, QSizeF(image.size()));
        // The bands cover the whole-pixel rect enclosing the fractional one, so partly covered
        // edge rows are included: 21.875 to 78.125 becomes 21 to 79.
        WidgetPaint::paintInBands(painter, where.toAlignedRect(), [&] { painter.drawImage(where, image); }, 1);
    } else
        WidgetPaint::fillRectKeptOnThread(painter, rect, QBrush(coverPlaceholderGradient(seed)));
}

void SquareThumb::paintEvent(QPaintEvent *)
{
    if (m_mode != CoverMode::landscape && m_mode != CoverMode::portrait)
        return;
    QPainter p(this);
    // The null image is never looked at, as both modes that get here return from paintCover before
    // it is tested.
    paintCover(p, QRectF(rect()), m_mode, QImage(), m_seed);
}

void SquareThumb::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The child's own resizeEvent then resizes its placeholder and picture layer, and may ask for
    // a larger picture.
    if (m_thumb)
        m_thumb->setGeometry(rect());
}

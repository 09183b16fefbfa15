/*
 * Shows a round avatar from two sources: a ThumbImage given the usable picture address, and a
 * fallback circle handed to it for when there is no picture. The constructor settles the initial,
 * seed, font and address once from its arguments, and the fallback reads them back from its owner
 * at each paint. paintCircle() is static and holds the drawing for both uses, the widget's own
 * fallback and list rows that already have an image.
 */
#include "ui/AccountAvatarView.h"

#include "client/AvatarTileGradient.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/Graphemes.h"
#include "client/MediaNetwork.h"
#include "ui/ThumbImage.h"
#include "ui/WidgetPaint.h"

#include <QPainterPath>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

// The fallback circle with the initial centred on it.
class AccountAvatarView::Circle final : public QWidget
{
public:
    explicit Circle(const AccountAvatarView *owner)
        : m_owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The null image sends paintCircle() to its fallback branch.
        paintCircle(painter, QRectF(rect()), QImage(), m_owner->m_initial, m_owner->m_font, m_owner->m_fallback,
                    m_owner->m_seed);
    }

private:
    const AccountAvatarView *m_owner;
};

bool AccountAvatarView::Fallback::operator==(const Fallback &other) const
{
    if (kind != other.kind)
        return false;
    // Gradient circles take no colour from bg or fg, so two of them are equal whatever those hold.
    return kind == Kind::Gradient || (bg == other.bg && fg == other.fg);
}

// The font's weight is read from m_fallback, not from the moved-from parameter, so m_fallback must
// stay declared before m_font.
AccountAvatarView::AccountAvatarView(std::optional<QString> url, QString name, qreal size, Fallback fallback,
                                     bool scriptedMode, std::optional<qreal> initialFontSize,
                                     std::optional<quint64> gradientSeed, QWidget *parent)
    : QWidget(parent)
    , m_fallback(std::move(fallback))
    , m_initial(initialText(name))
    , m_seed(gradientSeed ? *gradientSeed : nameSeed(name))
    , m_font(designFont(initialPointSize(size, initialFontSize),
                        m_fallback.kind == Fallback::Kind::Tint ? QFont::DemiBold : QFont::Bold))
    , m_picture(scriptedMode ? std::nullopt : imageURL(url))
    , m_side(std::max(0, int(std::ceil(size))))
    , m_thumb(nullptr)
{
    // The widget is still hidden here, so Qt holds the resize event back until it is shown;
    // resizeEvent() can then rely on m_thumb being set.
    setFixedSize(m_side, m_side);
    std::optional<QString> address;
    if (m_picture)
        address = m_picture->toString();
    m_thumb = new ThumbImage(address, ThumbImage::ContentMode::Fill, new Circle(this), scriptedMode, this);
    m_thumb->setGeometry(rect());
    m_thumb->setMask(QRegion(rect(), QRegion::Ellipse));
}

AccountAvatarView::~AccountAvatarView() = default;

void AccountAvatarView::paintCircle(QPainter &painter, const QRectF &circle, const QImage &picture,
                                    const QString &initial, const QFont &font, const Fallback &fallback, quint64 seed)
{
    WidgetPaint::PainterStateGuard guard(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!picture.isNull()) {
        // Filled: the picture covers the circle, cut at its centre.
        QPainterPath shape;
        shape.addEllipse(circle);
        // Intersecting keeps a clip the caller has already set, such as a list's visible area.
        painter.setClipPath(shape, Qt::IntersectClip);
        // A 200 x 100 picture in a 40 x 40 circle scales to 80 x 40 and loses 20 on the left and
        // right.
        const QSizeF filled = QSizeF(picture.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(circle.center() - QPointF(filled.width() / 2, filled.height() / 2), filled), picture);
        return;
    }
    const bool tint = fallback.kind == Fallback::Kind::Tint;
    painter.setPen(Qt::NoPen);
    if (tint)
        painter.setBrush(fallback.bg);
    else
        painter.setBrush(avatarTileGradient(seed));
    painter.drawEllipse(circle);
    painter.setPen(tint ? fallback.fg : DSColor::white());
    painter.setFont(font);
    painter.drawText(circle, Qt::AlignCenter | Qt::TextSingleLine, initial);
}

std::optional<QUrl> AccountAvatarView::imageURL(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    // The text as sent must parse, with a scheme; then only a web address
    // the media manager may load is usable.
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return webURL(*text);
}

QString AccountAvatarView::initialText(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("?");
    return leftGraphemes(trimmed, 1);
}

quint64 AccountAvatarView::nameSeed(const QString &name)
{
    quint64 hash = 5381;
    // Taking the remainder at each step keeps the product far below 64 bits. "A" gives 5381 * 33 +
    // 65 = 177638; "AB" goes on to 5862120, which leaves 862105.
    for (const char32_t scalar : name.toUcs4())
        hash = (hash * 33 + scalar) % 1000003;
    return hash;
}

qreal AccountAvatarView::initialPointSize(qreal size, std::optional<qreal> initialFontSize)
{
    if (initialFontSize)
        return *initialFontSize;
    // Size 40 gives 16 points; size 16 gives 6, raised to 9. A size passed in explicitly skips
    // this minimum.
    return std::max<qreal>(9, std::round(size * 0.4));
}

QSize AccountAvatarView::sizeHint() const
{
    return QSize(m_side, m_side);
}

void AccountAvatarView::resizeEvent(QResizeEvent *event)
{
    const QRect frame(QPoint(0, 0), event->size());
    m_thumb->setGeometry(frame);
    // The mask does not follow the geometry by itself; left at the old size it would cut the
    // picture wrongly.
    m_thumb->setMask(QRegion(frame, QRegion::Ellipse));
}

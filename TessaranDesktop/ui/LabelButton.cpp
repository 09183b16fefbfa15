/*
 * Sizes and paints a button from its title and a Look. The size hint and the painting work from
 * the same font, padding and text, so a setter stores the new values first and then asks for a new
 * layout, a repaint or both, depending on what the change touches.
 */
#include "ui/LabelButton.h"

#include "client/DesignFont.h"
#include "client/Graphemes.h"
#include "ui/WidgetPaint.h"

#include <QFontMetrics>
#include <QPainter>

LabelButton::LabelButton(const QString &title, const Look &look, QWidget *parent)
    : KitButton(parent)
    , m_look(look)
{
    // The focus ring follows the label's corners (around a label without a
    // fill's square ones it is still softly rounded).
    setRingRadius(look.radius);
    setText(title);
    setFont(designFont(look.pointSize, look.weight));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LabelButton::setLook(const Look &look)
{
    m_look = look;
    setRingRadius(look.radius);
    setFont(designFont(look.pointSize, look.weight));
    // Font and padding both feed sizeHint, and under the fixed size policy a layout gives the
    // button just that size.
    updateGeometry();
    update();
}

void LabelButton::setDimsWhenDisabled(bool dims)
{
    if (m_look.dimWhenDisabled == dims)
        return;
    m_look.dimWhenDisabled = dims;
    update();
}

void LabelButton::setTitle(const QString &title)
{
    if (title == text())
        return;
    setText(title);
    updateGeometry();
}

QSize LabelButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A text 60 wide and 15 high with paddings 16 and 8 asks for 92 by 31.
    return QSize(metrics.horizontalAdvance(shownHead(text(), kMaxLineCharacters)) + 2 * m_look.hPadding,
                 metrics.height() + 2 * m_look.vPadding);
}

QSize LabelButton::minimumSizeHint() const
{
    return sizeHint();
}

void LabelButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawnOpacity());
    const QRectF box = QRectF(rect());
    WidgetPaint::paintCard(painter, box, m_look.radius, m_look.fill, m_look.border, 1.0);
    painter.setPen(m_look.text);
    painter.setFont(font());
    // The elide width is 2 more than the room between the paddings (92 - 32 + 2 = 62 for a text
    // measured at 60), so a small difference in measuring does not cut a title that fits.
    const QString &shown = m_shownTitle.elided(text(), font(), width() - 2 * m_look.hPadding + 2);
    // AlignCenter has no AlignLeft bit, so it takes the second branch.
    if (m_look.textAlignment & Qt::AlignLeft)
        painter.drawText(box.adjusted(m_look.hPadding, 0, -m_look.hPadding, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    else
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

LabelButton::Look dialogButtonLook(const QColor &fill, const QColor &text, QFont::Weight weight,
                                   std::optional<QColor> border)
{
    LabelButton::Look look;
    look.fill = fill;
    look.text = text;
    look.border = border;
    look.pointSize = 12;
    look.weight = weight;
    look.hPadding = 16;
    look.vPadding = 8;
    look.radius = 9;
    return look;
}

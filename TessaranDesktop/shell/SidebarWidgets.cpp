/*
 * Paints a text button and a round avatar by hand, and offers a helper that recolours a widget's
 * text. Each widget draws from what it stores: the button from the colour given at construction,
 * the avatar from the initial set by setName().
 */
#include "shell/SidebarWidgets.h"

#include "client/DesignFont.h"

#include "client/DSColor.h"
#include "client/Graphemes.h"
#include "ui/WidgetPaint.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

// Without a colour group, setColor writes the active, inactive and disabled groups alike, so a
// disabled widget shows this colour too. PlainTextButton paints from m_color and does not follow
// it.
void setForeground(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// PlainTextButton

PlainTextButton::PlainTextButton(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
    : KitButton(parent)
    , m_color(color)
{
    setText(text);
    setAccessibleName(text);
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PlainTextButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 2, metrics.height());
}

void PlainTextButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor color = isDown() ? DSColor::pressed(m_color) : m_color;
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// EnterpriseAvatar

EnterpriseAvatar::EnterpriseAvatar(int diameter, qreal fontSize, QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(diameter, diameter);
    setFont(designFont(fontSize, QFont::Bold));
    setAccessibleName(QString());
}

void EnterpriseAvatar::setName(const QString &name)
{
    const QString initial = leftGraphemes(name, 1);
    // Names that share a first grapheme, such as "North" and "Nova", cause no repaint.
    if (initial == m_initial)
        return;
    m_initial = initial;
    update();
}

void EnterpriseAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // The gradient runs corner to corner, but the circle only touches the sides: at 40 px the
    // diagonal is about 56.6 and the circle spans roughly 15% to 85% of it, so neither end colour
    // appears pure.
    QLinearGradient gradient(r.topLeft(), r.bottomRight());
    gradient.setColorAt(0, DSColor::enterpriseAvatarLight());
    gradient.setColorAt(1, DSColor::brand());
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    // A gradient over a smoothed circle: in bands kept on this thread.
    WidgetPaint::paintInBands(painter, rect(), [&] { painter.drawEllipse(r); });
    // The circle needed NoPen to have no outline; text drawn with that pen would not appear.
    painter.setPen(DSColor::white());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, m_initial);
}


/*
 * Draws a button made of a down arrow and a title, centred together on a rounded fill. The look
 * and the title feed both the size hint and the painting, so changing either one asks for a new
 * layout and a repaint. The title is elided when the widget is narrower than its hint. A factory
 * function supplies the brand-coloured variant with a fixed height.
 */
#include "outputs/OutputButtons.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/WidgetPaint.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

OutputSymbolButton::OutputSymbolButton(const QString &title, const Look &look, QWidget *parent)
    : KitButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setText(title);
    setLook(look);
}

void OutputSymbolButton::setLook(const Look &look)
{
    m_look = look;
    // The font is kept so that sizeHint() and paintEvent() measure with the same one; it must
    // follow every change of the look.
    m_titleFont = designFont(look.titleSize, QFont::DemiBold);
    updateGeometry();
    update();
}

void OutputSymbolButton::setTitle(const QString &title)
{
    if (title == text())
        return;
    setText(title);
    updateGeometry();
    update();
}

QSize OutputSymbolButton::sizeHint() const
{
    // With the default look the width is 9 + 5 + 2 * 10 = 34 plus the title's advance, and the
    // height is the font's height plus 12.
    const QFontMetrics metrics(m_titleFont);
    const int symbol = qRound(m_look.symbolSize);
    return QSize(symbol + m_look.spacing + metrics.horizontalAdvance(text()) + 2 * m_look.hPadding,
                 metrics.height() + 2 * m_look.vPadding);
}

QSize OutputSymbolButton::minimumSizeHint() const
{
    return sizeHint();
}

void OutputSymbolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    WidgetPaint::paintCard(painter, box, m_look.radius, m_look.fill);

    const QFontMetrics metrics(m_titleFont);
    const qreal symbol = m_look.symbolSize;
    // The title gets what padding, symbol and gap leave over: 100 wide with the default look
    // leaves 66. The result is negative in a very narrow box, hence the clamps to 0 below.
    const qreal textWidth = std::min<qreal>(metrics.horizontalAdvance(text()),
                                            box.width() - 2 * m_look.hPadding - symbol - m_look.spacing);
    const qreal total = symbol + m_look.spacing + std::max<qreal>(0, textWidth);
    const qreal left = box.center().x() - total / 2;
    const qreal mid = box.center().y();

    // The arrow down to a line.
    QPen pen(m_look.ink, std::max<qreal>(1.2, symbol / 6));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    const qreal cx = left + symbol / 2;
    const qreal top = mid - symbol / 2;
    const qreal bottom = mid + symbol / 2;
    // The shaft stops where the head has its tip, 0.3 of the symbol above the base line. For a
    // symbol of 9 that is 2.7 above it, and the head's arms start 5.4 above it.
    painter.drawLine(QPointF(cx, top), QPointF(cx, bottom - symbol * 0.3));
    QPainterPath head;
    head.moveTo(cx - symbol * 0.32, bottom - symbol * 0.6);
    head.lineTo(cx, bottom - symbol * 0.3);
    head.lineTo(cx + symbol * 0.32, bottom - symbol * 0.6);
    painter.drawPath(head);
    painter.drawLine(QPointF(left + symbol * 0.1, bottom), QPointF(left + symbol * 0.9, bottom));

    painter.setFont(m_titleFont);
    painter.setPen(m_look.ink);
    const QRectF textBox(left + symbol + m_look.spacing, box.top(), std::max<qreal>(0, textWidth), box.height());
    // The cast to int cuts off a fraction, so one pixel is added to keep a title that just fits
    // from being elided.
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     metrics.elidedText(text(), Qt::ElideRight, int(textBox.width()) + 1));
}

OutputSymbolButton *makeOutputDownloadButton(const QString &title, QWidget *parent)
{
    OutputSymbolButton::Look look;
    look.fill = DSColor::brand();
    look.ink = DSColor::white();
    auto *button = new OutputSymbolButton(title, look, parent);
    button->setFixedHeight(27);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

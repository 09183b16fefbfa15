#include "avatars/AvatarPaint.h"

#include "ui/WidgetPaint.h"

#include <QPainter>
#include <QLayout>
#include <QPen>

PaintedBox::PaintedBox(Painter painter, QWidget *parent)
    : QWidget(parent)
    , m_painter(std::move(painter))
{
}

void PaintedBox::setPainter(Painter painter)
{
    m_painter = std::move(painter);
    update();
}

void PaintedBox::paintEvent(QPaintEvent *)
{
    if (!m_painter)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_painter(painter, rect());
}

void paintSmallSpinner(QPainter &painter, const QPointF &centre, const QColor &color)
{
    WidgetPaint::PainterStateGuard guard(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF ring(centre.x() - 6, centre.y() - 6, 12, 12);
    painter.drawArc(ring, 90 * 16, -270 * 16);
}

QWidget *makeSmallSpinner(QWidget *parent, const QColor &color)
{
    auto *spinner = new PaintedBox(
        [color](QPainter &painter, const QRect &rect) { paintSmallSpinner(painter, QRectF(rect).center(), color); },
        parent);
    spinner->setFixedSize(16, 16);
    spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    return spinner;
}

void discardWidget(QWidget *widget)
{
    if (!widget)
        return;
    // Hidden and nameless until it goes, so nothing finds it meanwhile.
    widget->hide();
    widget->setObjectName(QString());
    const QList<QWidget *> children = widget->findChildren<QWidget *>();
    for (QWidget *child : children)
        child->setObjectName(QString());
    widget->deleteLater();
}

void discardLayoutItems(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            discardWidget(widget);
        if (QLayout *inner = item->layout())
            discardLayoutItems(inner);
        delete item;
    }
}

#include "credits/PanelParts.h"

#include "ui/PlainLabel.h"
#include "client/DesignFont.h"
#include "ui/WidgetPaint.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>

namespace PanelParts {

QColor blackAlpha(qreal opacity)
{
    QColor c(Qt::black);
    c.setAlphaF(float(opacity));
    return c;
}

QLabel *makeLabel(const QString &text, qreal points, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    return makePlainLabel(text, designFont(points, weight), color, parent);
}

CloseDisc::CloseDisc(QColor discColor, CrossPainter paintCross, QWidget *parent)
    : QPushButton(parent)
    , m_discColor(std::move(discColor))
    , m_paintCross(std::move(paintCross))
{
    setFixedSize(25, 25);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
}

void CloseDisc::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    {
        WidgetPaint::PainterStateGuard guard(painter);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_discColor);
        painter.drawEllipse(QRectF(rect()));
    }
    m_paintCross(painter, rect());
}

} // namespace PanelParts

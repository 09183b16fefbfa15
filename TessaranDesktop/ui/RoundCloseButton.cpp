/*
 * Paints a fixed-size button by hand and returns it as a QAbstractButton, so callers never depend
 * on the concrete class.
 */
#include "ui/RoundCloseButton.h"

#include "client/DSColor.h"
#include "ui/KitButton.h"

#include <QPainter>

namespace {

class RoundCloseButton final : public KitButton
{
public:
    explicit RoundCloseButton(QWidget *parent)
        : KitButton(parent)
    {
        setFixedSize(25, 25);
        // Half the side of 25, matching the painted circle.
        setRingRadius(12.5);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(DSColor::hairline());
        painter.drawEllipse(QRectF(rect()));
        QPen pen(isEnabled() ? DSColor::inkMuted() : DSColor::inkFaint(), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Taken from a QRectF to get 12.5, 12.5; QRect's integer centre would be 12, 12. The
        // strokes thus run from 9 to 16 both ways.
        const QPointF c = QRectF(rect()).center();
        const qreal d = 3.5;
        painter.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
        painter.drawLine(c + QPointF(-d, d), c + QPointF(d, -d));
    }
};

} // namespace

QAbstractButton *roundCloseButton(const QString &objectName, QWidget *parent)
{
    auto *button = new RoundCloseButton(parent);
    button->setObjectName(objectName);
    // The button paints a cross and has no text, so assistive technology needs this name.
    button->setAccessibleName(QStringLiteral("关闭"));
    return button;
}

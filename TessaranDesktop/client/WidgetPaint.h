#pragma once

#include <QColor>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

class QFont;
class QPainter;
class QString;

// Shared painting helpers. Each leaves the painter as it found it (pen,
// brush, font, render hints, opacity, clip, transform).
namespace WidgetPaint {

// Saves the painter's state on construction and restores it on destruction.
class PainterStateGuard final
{
public:
    explicit PainterStateGuard(QPainter &painter);
    ~PainterStateGuard();
    PainterStateGuard(const PainterStateGuard &) = delete;
    PainterStateGuard &operator=(const PainterStateGuard &) = delete;

private:
    QPainter &m_painter;
};

// Calls paint once per band of area a few lines tall, with the painter
// clipped to the band (and to its clip). Qt 6.4's raster engine hands a fill
// that covers many lines to a thread pool of its own in parts and waits for
// them, starting the pool's threads on the first such fill; a fill of a few
// lines stays on the calling thread. The pixels are those of one paint.
void paintInBands(QPainter &painter, const QRect &area, const std::function<void()> &paint);

// A rounded card: filled with fill, and outlined with a stroke of
// strokeWidth drawn inside rect when stroke is given.
void paintCard(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
               std::optional<QColor> stroke = std::nullopt, qreal strokeWidth = 1.0);

// Only the outline of a rounded rectangle, drawn inside rect.
void strokeRoundedRect(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color,
                       qreal width = 1.0);

// The same outline drawn straight onto the painter, without the picture
// cache behind strokeRoundedRect: for a large shape painted once or rarely,
// whose cached picture would cost a full-size image on its first paint for an
// outline that touches only its edge. Drawn in bands, each kept on the
// calling thread.
void strokeRoundedRectDirect(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color,
                             qreal width = 1.0);

// A filled rounded rectangle drawn straight onto the painter in few calls,
// each kept on the calling thread: the corners in bands of a few lines and,
// when the sides lie on whole pixels, the part between them as plain
// rectangles (the pixels of one antialiased fill). For a large shape painted
// once or rarely, such as a soft shadow of several layers.
void fillRoundedRectDirect(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color);

// Size of a chip for text: the text's width plus twice hPadding, by height.
QSizeF chipSize(const QString &text, const QFont &font, qreal hPadding, qreal height);

// A pill (fully rounded ends) filled with background, with text centred in
// it in foreground; text too long for the pill is elided at the end.
void paintChip(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
               const QColor &background, const QColor &foreground, qreal hPadding);

// Fills rect (rounded when radius > 0) with a linear gradient from `from` at
// the start edge to `to` at the end edge: top to bottom when orientation is
// Qt::Vertical, left to right when Qt::Horizontal.
void fillLinearGradient(QPainter &painter, const QRectF &rect, const QColor &from, const QColor &to,
                        Qt::Orientation orientation = Qt::Vertical, qreal radius = 0.0);

} // namespace WidgetPaint

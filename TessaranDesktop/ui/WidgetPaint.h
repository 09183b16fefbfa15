#pragma once

#include <QColor>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

class QBrush;
class QFont;
class QPainter;
class QString;
class TextLineCache;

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

// Fills kept on the painting thread. Qt 6.4's raster engine hands a fill
// of 96 spans or more (a span is a run of pixels on one line) to Qt's global
// thread pool in parts and waits for them: the first such fill starts the
// pool's threads, and every one waits behind whatever else is queued there.
// A fill of fewer spans stays on the calling thread. Fills that may cover
// many lines go through the two helpers below, which split them into bands
// under that count (a rule kept in one place in WidgetPaint.cpp, behind one
// Qt version check). The pixels are those of one fill.

// Lines of a smoothed shape hold several spans each (the partly covered
// pixels along its curved edges); a plain rectangle's hold one.
inline constexpr int smoothedShapeSpansPerLine = 11;

// How many lines (device pixels) a fill of spansPerLine spans a line may
// cover and stay on the calling thread.
int linesKeptOnThread(int spansPerLine);

// Calls paint once per band of area, each few enough lines that a fill of
// spansPerLine spans a line stays on the calling thread, with the painter
// clipped to the band (and to its clip). Only the bands the painter reaches
// are painted: those within its clip and within the region a paint event
// paints, so a tall shape repainted in part costs that part.
void paintInBands(QPainter &painter, const QRect &area, const std::function<void()> &paint,
                  int spansPerLine = smoothedShapeSpansPerLine);

// painter.fillRect(rect, brush), kept on the calling thread: in bands of
// lines, except a vertical linear gradient on a painter that does not
// rotate, which the engine already fills line by line on that thread.
void fillRectKeptOnThread(QPainter &painter, const QRectF &rect, const QBrush &brush);

// A rounded card: filled with fill, and outlined with a stroke of
// strokeWidth drawn inside rect when stroke is given.
void paintCard(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
               std::optional<QColor> stroke = std::nullopt, qreal strokeWidth = 1.0);

// The same card drawn straight (fillRoundedRectDirect, then
// strokeRoundedRectDirect), keeping no picture: for a widget's own frame,
// repainted at whatever size its contents give it.
void paintCardDirect(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
                     std::optional<QColor> stroke = std::nullopt, qreal strokeWidth = 1.0);

// The bytes of card and gradient pictures the calling thread keeps (see
// paintCard): shapes up to 1 MiB of pixels are drawn once per look and size
// into a picture kept for later paints, at most 8 MiB of them per thread;
// larger shapes are drawn straight and keep nothing.
qsizetype keptChromeBytes();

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
// each kept on the calling thread: the corners in bands and, when the sides
// lie on whole pixels, the part between them as plain rectangles (the pixels
// of one antialiased fill). For a large shape painted once or rarely, such
// as a soft shadow of several layers.
void fillRoundedRectDirect(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color);

// The design's soft shadow under a rounded shape: color at opacity, blurred
// over blur points and moved by offset. Drawn straight (see
// fillRoundedRectDirect) as up to six rounded layers fading outwards, from
// half the blur inside the moved shape's edge to half the blur outside it,
// so the edge itself has half the shadow's strength, as a blurred shape
// does. Nothing is drawn where the painter's clip does not reach.
void paintSoftShadow(QPainter &painter, const QRectF &shape, qreal radius, const QColor &color, qreal opacity,
                     qreal blur, QPointF offset);

// The pixels paintSoftShadow may touch for a shape, blur and offset: its
// outermost layer, smoothed edge included (what to repaint when the shape
// moves).
QRect softShadowBounds(const QRectF &shape, qreal blur, QPointF offset);

// Size of a chip for text: the text's width (as far as a line can ever show
// it) plus twice hPadding, by height. With lines, the width is measured
// once through them (TextLineCache::advance), for a chip sized on every
// repaint.
QSizeF chipSize(const QString &text, const QFont &font, qreal hPadding, qreal height,
                TextLineCache *lines = nullptr);

// A pill (fully rounded ends) filled with background, with text centred in
// it in foreground; text too long for the pill is elided at the end (cut to
// what a line can ever show first, and kept per text, font and width, so a
// repaint elides nothing again).
void paintChip(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
               const QColor &background, const QColor &foreground, qreal hPadding);

// Fills rect (rounded when radius > 0) with a linear gradient from `from` at
// the start edge to `to` at the end edge: top to bottom when orientation is
// Qt::Vertical, left to right when Qt::Horizontal.
void fillLinearGradient(QPainter &painter, const QRectF &rect, const QColor &from, const QColor &to,
                        Qt::Orientation orientation = Qt::Vertical, qreal radius = 0.0);

} // namespace WidgetPaint

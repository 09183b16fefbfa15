#include "ui/WidgetPaint.h"

#include "client/Graphemes.h"
#include "client/TextLineCache.h"
#include "ui/DrawnOnce.h"

#include <QBrush>
#include <QCache>
#include <QFontMetricsF>
#include <QHashFunctions>
#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace WidgetPaint {

PainterStateGuard::PainterStateGuard(QPainter &painter)
    : m_painter(painter)
{
    m_painter.save();
}

PainterStateGuard::~PainterStateGuard()
{
    m_painter.restore();
}

namespace {

// The one rule about the raster engine's thread pool (see WidgetPaint.h):
// from 96 spans on, Qt 6.4 fills in its global pool. Measured on Qt 6.4;
// with a newer Qt, measure again (tst_first_paint counts the pool's threads)
// before widening the check, or remove it with the bands' reason.
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
constexpr int kSpansKeptOnThread = 95;
#else
constexpr int kSpansKeptOnThread = std::numeric_limits<int>::max();
#endif

// Spans a line of a rounded outline holds between its corners: at most two
// on each side.
constexpr int kOutlineSpansPerLine = 4;

} // namespace

int linesKeptOnThread(int spansPerLine)
{
    return std::max(1, kSpansKeptOnThread / std::max(1, spansPerLine));
}

namespace {

// The part of area the painter can reach, in its coordinates: within its
// clip and within the region being painted (a widget's paint event paints
// only what it must, through the engine's system clip, in device pixels).
QRect reachableArea(QPainter &painter, const QRect &area)
{
    QRectF reach(area);
    if (painter.hasClipping())
        reach &= painter.clipBoundingRect();
    const QPaintEngine *engine = painter.paintEngine();
    const QRegion painted = engine ? engine->systemClip() : QRegion();
    const QTransform device = painter.deviceTransform();
    if (!painted.isEmpty() && device.type() <= QTransform::TxScale && device.isInvertible())
        reach &= device.inverted().mapRect(QRectF(painted.boundingRect()));
    return reach.toAlignedRect() & area;
}

} // namespace

void paintInBands(QPainter &painter, const QRect &area, const std::function<void()> &paint, int spansPerLine)
{
    const int lines = linesKeptOnThread(spansPerLine);
    const QRect reach = reachableArea(painter, area);
    for (int top = reach.top(); top <= reach.bottom();) {
        const int band = std::min(lines, reach.bottom() + 1 - top);
        PainterStateGuard guard(painter);
        painter.setClipRect(QRect(area.left(), top, area.width(), band), Qt::IntersectClip);
        paint();
        top += band;
    }
}

namespace {

bool isWhole(qreal value);
std::optional<QRect> wholePixels(const QPainter &painter, const QRectF &rect);

// A slanted linear gradient filled as rows of one picture. Along a line the
// gradient's colour changes only with the distance travelled in its
// direction, so every row of rect holds the colours of the row above it,
// shifted by the gradient's slope. One line of the gradient, as wide as the
// rows with every shift, is filled once; each row is that line's part at the
// row's shift, rounded to a whole pixel (an error of at most half a pixel
// along the gradient). A row is a copy of pixels, where the engine would
// work out the gradient at every pixel again. Only for an opaque gradient in
// the painter's own coordinates, on whole pixels of a device of scale 1; any
// other fill, or one whose colours change so fast that the rounding would
// show, is left to the engine (false).
bool fillSlantedGradientByRows(QPainter &painter, const QRectF &rect, const QBrush &brush)
{
    if (brush.style() != Qt::LinearGradientPattern || !brush.transform().isIdentity())
        return false;
    const auto *gradient = static_cast<const QLinearGradient *>(brush.gradient());
    if (gradient->coordinateMode() != QGradient::LogicalMode || gradient->spread() != QGradient::PadSpread)
        return false;
    const QPointF direction = gradient->finalStop() - gradient->start();
    if (direction.x() == 0)
        return false;
    // The rounding moves a pixel's colour by at most half a pixel along the
    // gradient: only for gentle gradients, whose colours change by under a
    // quarter of a unit a pixel, does that stay within the engine's own
    // rounding.
    const qreal length = std::hypot(direction.x(), direction.y());
    const QGradientStops stops = gradient->stops();
    qreal steepest = 0; // units of colour per pixel along the gradient
    for (qsizetype i = 0; i < stops.size(); ++i) {
        if (stops[i].second.alpha() != 255)
            return false;
        if (i == 0)
            continue;
        const QColor &a = stops[i - 1].second;
        const QColor &b = stops[i].second;
        const int change = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                     std::abs(a.blue() - b.blue())});
        const qreal span = (stops[i].first - stops[i - 1].first) * length;
        if (change > 0 && span <= 0)
            return false;
        if (change > 0)
            steepest = std::max(steepest, change / span);
    }
    if (steepest > 0.25)
        return false;
    const QPaintDevice *device = painter.device();
    const QTransform transform = painter.combinedTransform();
    if (!device || device->devicePixelRatio() != 1 || transform.type() > QTransform::TxTranslate
        || !isWhole(transform.dx()) || !isWhole(transform.dy()) || painter.opacity() != 1
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const std::optional<QRect> area = wholePixels(painter, rect);
    if (!area)
        return false;
    const QRect reach = reachableArea(painter, *area);
    if (reach.isEmpty())
        return true;
    // Row y holds the line's colours from (y - top) * slope further along.
    const qreal slope = direction.y() / direction.x();
    const qreal lastShift = (reach.height() - 1) * slope;
    const int leftmost = int(std::floor(std::min<qreal>(0, lastShift)));
    const int rightmost = int(std::ceil(std::max<qreal>(0, lastShift)));
    const int lineWidth = reach.width() + rightmost - leftmost + 1;
    if (lineWidth > 4 * reach.width() + 4096)
        return false; // nearly vertical: the line would outgrow the rows
    QImage line(lineWidth, 1, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter linePainter(&line);
        linePainter.setCompositionMode(QPainter::CompositionMode_Source);
        linePainter.translate(-(reach.left() + leftmost), -reach.top());
        linePainter.fillRect(QRect(reach.left() + leftmost, reach.top(), lineWidth, 1), brush);
    }
    for (int y = reach.top(); y <= reach.bottom(); ++y) {
        const int shift = int(std::lround((y - reach.top()) * slope));
        painter.drawImage(QPoint(reach.left(), y), line, QRect(shift - leftmost, 0, reach.width(), 1));
    }
    return true;
}

} // namespace

void fillRectKeptOnThread(QPainter &painter, const QRectF &rect, const QBrush &brush)
{
    // A vertical linear gradient is filled by the engine one line at a time,
    // each line a plain colour: it never reaches the pool, whatever the size.
    const auto vertical = [&] {
        if (brush.style() != Qt::LinearGradientPattern)
            return false;
        const auto *gradient = static_cast<const QLinearGradient *>(brush.gradient());
        return gradient->start().x() == gradient->finalStop().x()
            && (brush.transform() * painter.combinedTransform()).type() <= QTransform::TxScale;
    };
    if (vertical()) {
        painter.fillRect(rect, brush);
        return;
    }
    if (fillSlantedGradientByRows(painter, rect, brush))
        return;
    paintInBands(painter, rect.toAlignedRect(), [&] { painter.fillRect(rect, brush); }, 1);
}

namespace {

bool isWhole(qreal value)
{
    return std::abs(value - std::round(value)) < 1e-6;
}

// rect as whole pixels, when it lies on them both in the painter's
// coordinates and on the device (a translation by whole pixels).
std::optional<QRect> wholePixels(const QPainter &painter, const QRectF &rect)
{
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxTranslate || !isWhole(device.dx()) || !isWhole(device.dy()))
        return std::nullopt;
    if (!isWhole(rect.left()) || !isWhole(rect.top()) || !isWhole(rect.right()) || !isWhole(rect.bottom()))
        return std::nullopt;
    return rect.toRect();
}

struct CornerSplit
{
    QRect top;
    QRect straight;
    QRect bottom;
};

// box's lines in three parts that do not overlap: the first and last
// cornerLines lines (fewer when box is shorter) and those between.
CornerSplit splitAtCorners(const QRect &box, int cornerLines)
{
    const int top = std::clamp(cornerLines, 0, box.height());
    const int bottom = std::clamp(cornerLines, 0, box.height() - top);
    const int straight = box.height() - top - bottom;
    return {QRect(box.left(), box.top(), box.width(), top), QRect(box.left(), box.top() + top, box.width(), straight),
            QRect(box.left(), box.top() + top + straight, box.width(), bottom)};
}

// Which of a shape's lines a paint covers: the first lines (its top
// corners) or the last (its bottom corners).
enum class Lines { top, bottom };

// Spans a line between a smoothed shape's corners holds when its sides lie
// between pixels: the partly covered pixel of either side and the run between.
constexpr int kSidesSpansPerLine = 3;

// Paints a rounded shape over rect in calls each kept on the calling thread:
// paint runs in bands of a few lines over the first and last lines that its
// corners reach (told which of them), cornerLines of them when rect lies on
// whole pixels and one more otherwise, and straight is given the lines
// between (told whether rect lies on whole pixels, its sides then covering
// their pixels whole).
void paintAroundCorners(QPainter &painter, const QRectF &rect, int cornerLines,
                        const std::function<void(Lines)> &paint,
                        const std::function<void(const QRect &, bool)> &straight)
{
    const std::optional<QRect> whole = wholePixels(painter, rect);
    const QRect box = whole ? *whole : rect.toAlignedRect();
    const auto [top, between, bottom] = splitAtCorners(box, whole ? cornerLines : cornerLines + 1);
    paintInBands(painter, top, [&] { paint(Lines::top); });
    if (!between.isEmpty())
        straight(between, whole.has_value());
    paintInBands(painter, bottom, [&] { paint(Lines::bottom); });
}

} // namespace

namespace {

QPainterPath roundedPath(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    const qreal r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2.0);
    if (r > 0)
        path.addRoundedRect(rect, r, r);
    else
        path.addRect(rect);
    return path;
}

// How far past the lines they shape the corner and side paths below reach,
// in pixels: beyond the smoothing of their ends and the joins of a pen up to
// this wide.
constexpr qreal kReachPastLines = 4;

// The elements of path from first up to (not including) last, appended to
// out, whose current point is where they start.
void appendElements(QPainterPath &out, const QPainterPath &path, int first, int last)
{
    for (int i = first; i < last; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::CurveToElement && i + 2 < path.elementCount()) {
            out.cubicTo(e, path.elementAt(i + 1), path.elementAt(i + 2));
            i += 2;
        } else {
            out.lineTo(e);
        }
    }
}

// The part of a rounded rectangle's path (roundedPath(shape, ...), one
// subpath: the corners clockwise from the top left) that shapes the first
// (top) or last (bottom) `lines` lines of shape: that side's two corners as
// the whole path has them, its sides continued a few pixels past those
// lines, closed beyond them. On those lines it gives the pixels of the whole
// path, filled or stroked: the same curves and the same sides, without the
// other half's curves and edges to work through for every band. None (use
// the whole path) when shape is too short for its corners to stay apart.
std::optional<QPainterPath> cornersPath(const QPainterPath &whole, const QRectF &shape, qreal radius, int lines,
                                        Lines side)
{
    const int count = whole.elementCount();
    if (radius <= 0 || count < 8 || shape.height() < 2 * (lines + kReachPastLines))
        return std::nullopt;
    // The corners' curves end within radius of their side (and a little for
    // rounding); the sides run on to radius of the other side.
    const qreal slack = 1e-3;
    const auto inTop = [&](int i) { return whole.elementAt(i).y <= shape.top() + radius + slack; };
    const auto inBottom = [&](int i) { return whole.elementAt(i).y >= shape.bottom() - radius - slack; };
    QPainterPath part;
    part.setFillRule(whole.fillRule());
    if (side == Lines::top) {
        // From the start on the left side, over both top corners.
        int end = 1;
        while (end < count && inTop(end))
            ++end;
        const qreal below = shape.top() + lines + kReachPastLines;
        part.moveTo(whole.elementAt(0));
        appendElements(part, whole, 1, end);
        part.lineTo(QPointF(part.currentPosition().x(), below));
        part.lineTo(QPointF(whole.elementAt(0).x, below));
    } else {
        // From the right side's end, over both bottom corners.
        int first = 1;
        while (first < count && !inBottom(first))
            ++first;
        int end = first;
        while (end < count && inBottom(end))
            ++end;
        if (first == count || whole.elementAt(first).type != QPainterPath::LineToElement)
            return std::nullopt;
        const qreal above = shape.bottom() - lines - kReachPastLines;
        part.moveTo(QPointF(whole.elementAt(first).x, above));
        appendElements(part, whole, first, end);
        part.lineTo(QPointF(part.currentPosition().x(), above));
    }
    part.closeSubpath();
    return part;
}

// What shapes the lines of area between a rounded rectangle's corners (its
// path's two straight sides), carried a few pixels past those lines: on them
// the pixels of the whole path, filled (the sides closed into a rectangle of
// lines, not a rectangle, so that it is smoothed as the shape is) or stroked
// (the sides alone, the right one downwards and the left one upwards, as the
// outline runs).
QPainterPath sidesPath(const QRectF &shape, const QRect &area, bool filled)
{
    const qreal above = area.top() - kReachPastLines;
    const qreal below = area.bottom() + 1 + kReachPastLines;
    QPainterPath sides;
    sides.moveTo(shape.right(), above);
    sides.lineTo(shape.right(), below);
    if (filled) {
        sides.lineTo(shape.left(), below);
        sides.lineTo(shape.left(), above);
        sides.closeSubpath();
    } else {
        sides.moveTo(shape.left(), below);
        sides.lineTo(shape.left(), above);
    }
    return sides;
}

void fillRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill)
{
    PainterStateGuard guard(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(roundedPath(rect, radius));
}

// Sets the painter up for an outline of rect (smoothed, round joins, no
// fill) and gives the shape the pen's centre runs along: rect inset by half
// the pen's width, so that the stroke stays inside rect.
QRectF useOutlinePen(QPainter &painter, const QRectF &rect, const QColor &color, qreal width)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, width);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal inset = width / 2.0;
    return rect.adjusted(inset, inset, -inset, -inset);
}

void strokeRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color, qreal width)
{
    PainterStateGuard guard(painter);
    const QRectF shape = useOutlinePen(painter, rect, color, width);
    painter.drawPath(roundedPath(shape, std::max<qreal>(0, radius - width / 2.0)));
}

// One look of chrome at one size and sub-pixel offset.
struct ChromeKey
{
    enum class Kind { card, gradient };
    Kind kind = Kind::card;
    int offsetX = 0; // eighths of a device pixel
    int offsetY = 0;
    int radius = 0; // hundredths
    QRgb first = 0; // card: the fill (0: none); gradient: the start colour
    QRgb second = 0; // card: the outline; gradient: the end colour
    int width = 0; // card: the outline's width in hundredths (0: none); gradient: the orientation

    bool operator==(const ChromeKey &) const = default;
};

size_t qHash(const ChromeKey &key, size_t seed = 0)
{
    return qHashMulti(seed, int(key.kind), key.offsetX, key.offsetY, key.radius, key.first, key.second, key.width);
}

// Qt 6.4's raster engine hands fills that cover many lines (antialiased
// shapes, gradients, tall rectangles) to Qt's global thread pool in parts and
// waits for them: a grid of cards paid that hand-over (and whatever queued
// before it there) for every card on every paint. Chrome is drawn once per
// look and size into an image (in bands, see paintInBands) and blended
// after, in bands too (a tall card's blend is one span a line, as many as
// its height, which the engine would hand to the pool); the images are kept
// per thread (painting off the main thread into images works too). Only for
// painters that map to the device by a translation; anything else (a scaled
// high-density painter, a rotation) draws directly. Only for shapes of at
// most kChromeImageMaxBytes, at most kChromeCacheBytes of them per thread:
// a grid's or a list's cards are many of a few sizes, one picture each; a
// larger shape is drawn straight, kept on the thread, rather than holding a
// picture as large as itself for the rest of the run. (Panels painted rarely,
// such as the dashboard's boxes, use the straight helpers whatever their
// size.) draw paints the look into the image at the given rect.
constexpr qsizetype kChromeImageMaxBytes = 1024 * 1024;
constexpr qsizetype kChromeCacheBytes = 8 * 1024 * 1024;

enum class Chrome { blitted, tooLarge, notTranslated };

using ChromeCache = DrawnOnce<ChromeKey, QImage>;

ChromeCache &chromeCache()
{
    thread_local ChromeCache cache(ChromeCache::unboundedPictures, kChromeCacheBytes);
    return cache;
}

Chrome paintChrome(QPainter &painter, const QRectF &rect, ChromeKey key,
                   const std::function<void(QPainter &, const QRectF &)> &draw)
{
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxTranslate || rect.isEmpty())
        return Chrome::notTranslated;
    const QPointF origin = device.map(rect.topLeft());
    const QPointF whole(std::floor(origin.x()), std::floor(origin.y()));
    key.offsetX = int(std::lround((origin.x() - whole.x()) * 8));
    key.offsetY = int(std::lround((origin.y() - whole.y()) * 8));
    const QPointF offset(key.offsetX / 8.0, key.offsetY / 8.0);
    const qreal width = std::ceil(offset.x() + rect.width());
    const qreal height = std::ceil(offset.y() + rect.height());
    if (width * height * 4 > qreal(kChromeImageMaxBytes))
        return Chrome::tooLarge;
    const QSize size{int(width), int(height)};
    const QImage &image = chromeCache().drawn(size, 1.0, key, [&](QPainter &p) {
        paintInBands(p, QRect(QPoint(), size), [&] { draw(p, QRectF(offset, rect.size())); });
    });
    // The image's first pixel lands on a whole device pixel.
    const QPointF at = rect.topLeft() - (origin - whole);
    paintInBands(
        painter, QRectF(at, QSizeF(image.size())).toAlignedRect(), [&] { painter.drawImage(at, image); }, 1);
    return Chrome::blitted;
}

ChromeKey cardKey(qreal radius, const QColor &fill, const QColor &stroke, qreal strokeWidth)
{
    ChromeKey key;
    key.radius = int(std::lround(radius * 100));
    key.first = fill.isValid() ? fill.rgba() : 0u;
    key.second = stroke.isValid() ? stroke.rgba() : 0u;
    key.width = stroke.isValid() ? int(std::lround(strokeWidth * 100)) : 0;
    return key;
}

void fillGradient(QPainter &painter, const QRectF &rect, const QColor &from, const QColor &to,
                  Qt::Orientation orientation, qreal radius)
{
    QLinearGradient gradient(rect.topLeft(), orientation == Qt::Vertical ? rect.bottomLeft() : rect.topRight());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    PainterStateGuard guard(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(roundedPath(rect, radius));
}

} // namespace

qsizetype keptChromeBytes()
{
    return chromeCache().bytes();
}

void paintCard(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
               std::optional<QColor> stroke, qreal strokeWidth)
{
    const QColor outline = stroke && strokeWidth > 0 ? *stroke : QColor();
    const auto draw = [&](QPainter &p, const QRectF &shape) {
        if (fill.isValid())
            fillRounded(p, shape, radius, fill);
        if (outline.isValid())
            strokeRounded(p, shape, radius, outline, strokeWidth);
    };
    switch (paintChrome(painter, rect, cardKey(radius, fill, outline, strokeWidth), draw)) {
    case Chrome::blitted:
        return;
    case Chrome::tooLarge:
        paintCardDirect(painter, rect, radius, fill, stroke, strokeWidth);
        return;
    case Chrome::notTranslated:
        draw(painter, rect);
        return;
    }
}

void paintCardDirect(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
                     std::optional<QColor> stroke, qreal strokeWidth)
{
    if (fill.isValid())
        fillRoundedRectDirect(painter, rect, radius, fill);
    if (stroke && stroke->isValid() && strokeWidth > 0)
        strokeRoundedRectDirect(painter, rect, radius, *stroke, strokeWidth);
}

void strokeRoundedRect(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color, qreal width)
{
    if (width <= 0)
        return;
    const auto draw = [&](QPainter &p, const QRectF &shape) { strokeRounded(p, shape, radius, color, width); };
    switch (paintChrome(painter, rect, cardKey(radius, QColor(), color, width), draw)) {
    case Chrome::blitted:
        return;
    case Chrome::tooLarge:
        strokeRoundedRectDirect(painter, rect, radius, color, width);
        return;
    case Chrome::notTranslated:
        draw(painter, rect);
        return;
    }
}

void strokeRoundedRectDirect(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color, qreal width)
{
    if (width <= 0 || rect.isEmpty())
        return;
    // A hairline's smoothing reaches half a pixel beyond its path; like the
    // cached picture, nothing is drawn outside the pixels rect covers.
    PainterStateGuard guard(painter);
    painter.setClipRect(rect.toAlignedRect(), Qt::IntersectClip);
    const QRectF shape = useOutlinePen(painter, rect, color, width);
    const qreal r =
        std::clamp(std::max<qreal>(0, radius - width / 2.0), 0.0, std::min(shape.width(), shape.height()) / 2.0);
    const QPainterPath whole = roundedPath(shape, r);
    const int cornerLines = int(std::ceil(std::max<qreal>(radius, 0))) + 1;
    // Each band is drawn with only the part of the outline that reaches it.
    const auto corners = [&](Lines side) {
        const std::optional<QPainterPath> part = cornersPath(whole, shape, r, cornerLines, side);
        painter.drawPath(part ? *part : whole);
    };
    // Between the corners a line holds at most two spans on each side.
    const auto straight = [&](const QRect &area, bool) {
        const QPainterPath sides = r > 0 ? sidesPath(shape, area, false) : whole;
        paintInBands(painter, area, [&] { painter.drawPath(sides); }, kOutlineSpansPerLine);
    };
    paintAroundCorners(painter, rect, cornerLines, corners, straight);
}

void fillRoundedRectDirect(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color)
{
    if (rect.isEmpty() || color.alpha() == 0)
        return;
    PainterStateGuard guard(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const QPainterPath path = roundedPath(rect, radius);
    const qreal r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2.0);
    const int cornerLines = int(std::ceil(std::max<qreal>(radius, 0)));
    // Each band of corners is filled with only that side's part of the shape.
    const auto corners = [&](Lines side) {
        const std::optional<QPainterPath> part = cornersPath(path, rect, r, cornerLines, side);
        painter.drawPath(part ? *part : path);
    };
    const auto straight = [&](const QRect &area, bool whole) {
        // Between the corners each line is one span from side to side: the
        // same pixels as a plain rectangle.
        if (whole) {
            fillRectKeptOnThread(painter, area, color);
            return;
        }
        // Sides between pixels: a smoothed pixel at either end of the span.
        const QPainterPath between = r > 0 ? sidesPath(rect, area, true) : path;
        paintInBands(painter, area, [&] { painter.drawPath(between); }, kSidesSpansPerLine);
    };
    paintAroundCorners(painter, rect, cornerLines, corners, straight);
}

void paintSoftShadow(QPainter &painter, const QRectF &shape, qreal radius, const QColor &color, qreal opacity,
                     qreal blur, QPointF offset)
{
    if (shape.isEmpty() || opacity <= 0)
        return;
    if (painter.hasClipping() && !painter.clipBoundingRect().intersects(QRectF(softShadowBounds(shape, blur, offset))))
        return;
    const QRectF base = shape.translated(offset);
    const qreal half = std::max<qreal>(blur, 0) / 2;
    // Layers about a point apart for a small blur, six for a larger one.
    const int layers = std::clamp(int(std::ceil(blur)), 1, 6);
    QColor layer = color;
    layer.setAlphaF(float(color.alphaF() * opacity / layers));
    for (int i = layers; i >= 1; --i) {
        const qreal spread = blur * i / layers - half;
        fillRoundedRectDirect(painter, base.adjusted(-spread, -spread, spread, spread), std::max<qreal>(radius + spread, 1),
                              layer);
    }
}

QRect softShadowBounds(const QRectF &shape, qreal blur, QPointF offset)
{
    const qreal half = std::max<qreal>(blur, 0) / 2;
    return shape.translated(offset).adjusted(-half, -half, half, half).toAlignedRect().adjusted(-1, -1, 1, 1);
}

namespace {

// A chip's text as drawn in a room: cut to what the room can ever show,
// then elided to it, kept per text, font and room (painting threads keep
// their own), so a repaint elides nothing again.
const QString &chipText(const QString &text, const QFont &font, qreal room)
{
    thread_local QCache<TextLineKey, QString> kept(512);
    const QString bounded = shownHead(text, std::min(kMaxLineCharacters, charactersFitting(font, room)));
    TextLineKey key{bounded, font, TextLineKey::roomOf(room)};
    if (const QString *shown = kept.object(key))
        return *shown;
    auto *shown = new QString(QFontMetricsF(font).elidedText(bounded, Qt::ElideRight, room));
    kept.insert(std::move(key), shown);
    return *shown;
}

} // namespace

QSizeF chipSize(const QString &text, const QFont &font, qreal hPadding, qreal height, TextLineCache *lines)
{
    const QString head = shownHead(text, kMaxLineCharacters);
    const qreal advance = lines ? lines->advance(head, font) : QFontMetricsF(font).horizontalAdvance(head);
    return QSizeF(std::ceil(advance) + 2 * hPadding, height);
}

void paintChip(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
               const QColor &background, const QColor &foreground, qreal hPadding)
{
    PainterStateGuard guard(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawPath(roundedPath(rect, rect.height() / 2.0));

    const QRectF textRect = rect.adjusted(hPadding, 0, -hPadding, 0);
    if (textRect.width() <= 0 || text.isEmpty())
        return;
    painter.setFont(font);
    painter.setPen(foreground);
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, chipText(text, font, textRect.width()));
}

void fillLinearGradient(QPainter &painter, const QRectF &rect, const QColor &from, const QColor &to,
                        Qt::Orientation orientation, qreal radius)
{
    ChromeKey key;
    key.kind = ChromeKey::Kind::gradient;
    key.radius = int(std::lround(radius * 100));
    key.first = from.rgba();
    key.second = to.rgba();
    key.width = int(orientation);
    const auto draw = [&](QPainter &p, const QRectF &shape) { fillGradient(p, shape, from, to, orientation, radius); };
    switch (paintChrome(painter, rect, key, draw)) {
    case Chrome::blitted:
        return;
    case Chrome::tooLarge:
        // Drawn straight, in bands kept on this thread.
        paintInBands(painter, rect.toAlignedRect(), [&] { draw(painter, rect); });
        return;
    case Chrome::notTranslated:
        draw(painter, rect);
        return;
    }
}

} // namespace WidgetPaint

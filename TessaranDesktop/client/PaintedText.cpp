/*
 * Breaks text into wrapped lines, the last one elided, and reports drawn text to an optional
 * watcher. wrappedLines chains two steps that can also be called apart: wrappedHead cuts the text
 * to what the lines could show, and wrappedLinesOfHead lays that head out. The watcher and the
 * current card rectangle are global state; while no watcher is set, Card and report do nothing.
 */
#include "client/PaintedText.h"

#include "client/Graphemes.h"
#include "client/TextLineCache.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace PaintedText {
namespace {

// Painting happens on the main thread alone.
Watcher &theWatcher()
{
    static Watcher watcher;
    return watcher;
}

bool g_watching = false;
QRectF g_card;

} // namespace

void setWatcher(Watcher watcher)
{
    theWatcher() = std::move(watcher);
    g_watching = bool(theWatcher());
    g_card = QRectF();
}

bool watching()
{
    return g_watching;
}

// Cards nest: each keeps the outer rectangle and puts it back when it goes, so they must end in
// the reverse order of their making.
Card::Card(const QPainter &painter, const QRectF &rect)
{
    if (!g_watching)
        return;
    m_set = true;
    m_outer = g_card;
    g_card = painter.worldTransform().mapRect(rect);
}

Card::~Card()
{
    // A card made while nobody watched leaves the rectangle alone, even if a watcher was set
    // since.
    if (m_set)
        g_card = m_outer;
}

void report(const QPainter &painter, const QRectF &box, const QString &text, const QStringList &shownLines,
            const QFont &font, bool cut)
{
    if (!g_watching)
        return;
    Drawn drawn;
    drawn.device = painter.device();
    drawn.box = painter.worldTransform().mapRect(box);
    drawn.card = g_card;
    drawn.text = text;
    drawn.shownLines = shownLines;
    drawn.font = font;
    drawn.cut = cut;
    theWatcher()(drawn);
}

// Each replacement is one character for one, so positions and length stay the same; "\r\n" becomes
// two spaces.
QString flattened(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QChar::LineSeparator, QLatin1Char(' '))
        .replace(QChar::ParagraphSeparator, QLatin1Char(' '));
}

namespace {

// The room a line of wrapped text takes, and the most characters it shows.
qreal wrapRoom(qreal width)
{
    // A width of zero or less still leaves a room of 1 to lay out in.
    return std::max<qreal>(1, width);
}

qsizetype perLine(const QFont &font, qreal width)
{
    return std::min(kMaxLineCharacters, charactersFitting(font, wrapRoom(width)));
}

} // namespace

QStringList wrappedLines(const QString &text, const QFont &font, qreal width, int maxLines)
{
    return wrappedLinesOfHead(wrappedHead(text, font, width, maxLines), font, width, maxLines);
}

// With 3 lines of at most 40 characters each, a head of 120 is asked for.
QString wrappedHead(const QString &text, const QFont &font, qreal width, int maxLines)
{
    if (text.isEmpty() || maxLines < 1)
        return QString();
    // Cut to what the lines can ever show first: laying out the rest would
    // cost as much as a text of any length.
    return shownHead(text, qsizetype(maxLines) * perLine(font, width));
}

QStringList wrappedLinesOfHead(const QString &head, const QFont &font, qreal width, int maxLines)
{
    QStringList lines;
    if (head.isEmpty() || maxLines < 1)
        return lines;
    const qreal room = wrapRoom(width);
    const qsizetype lineCharacters = perLine(font, width);
    const QString flat = flattened(head);
    if (flat.isEmpty())
        return lines;
    const QFontMetricsF metrics(font);
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        // The text is used up, so fewer than maxLines lines can come back.
        if (!line.isValid())
            break;
        line.setLineWidth(room);
        // The last line allowed gets the text from its start onwards, not just its wrapped part,
        // so that elidedText sees what does not fit and marks the cut.
        if (lines.size() == maxLines - 1) {
            lines.append(
                metrics.elidedText(shownHead(flat.mid(line.textStart()), lineCharacters), Qt::ElideRight, room));
            break;
        }
        lines.append(flat.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

} // namespace PaintedText

/*
 * Breaks a title into centred lines and keeps them as prepared static text for painting. The
 * constructor and setTitle normalise and cut the title once. After that both paintEvent and
 * displayedLines go through linesAt, which calls layoutLines only when the width or the font
 * differs from what the kept lines were made for. The plain strings and their drawable forms are
 * rebuilt together there, so painting can position one by the count of the other.
 */
#include "ui/CoverTitlePlaceholder.h"

#include "client/DesignFont.h"
#include "client/Graphemes.h"
#include "client/TextLineCache.h"

#include "client/DSColor.h"
#include "ui/WidgetPaint.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kPointSize = 10;
const QChar kEllipsis(0x2026);

// Line breaks of any kind as the layout's line separator.
QString withLineSeparators(QString text)
{
    // The pair goes first: replaced one by one, "A\r\nB" would get two separators and show an
    // empty line between A and B.
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    text.replace(QChar::ParagraphSeparator, QChar::LineSeparator);
    return text;
}

QString withoutLineSeparators(QString text)
{
    // Elision works on a single line, so a break inside its source becomes a space.
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    return text;
}

// The title as the layout takes it: cut to what the lines can ever show,
// line breaks of any kind as the layout's line separator.
QString laidOutText(const QString &title)
{
    // Cutting comes first, so the replacements run over a bounded string however long the title
    // is.
    return withLineSeparators(shownHead(title, CoverTitlePlaceholder::kMaxLines * kMaxLineCharacters));
}

} // namespace

CoverTitlePlaceholder::CoverTitlePlaceholder(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_laidOut(laidOutText(title))
{
    // Clicks and hovering pass through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CoverTitlePlaceholder::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    m_laidOut = laidOutText(title);
    m_linesWidth = -1;
    updateGeometry();
    update();
}

QColor CoverTitlePlaceholder::textColor()
{
    return DSColor::inkOnDark();
}

QFont CoverTitlePlaceholder::titleFont() const
{
    return designFont(kPointSize, QFont::Medium);
}

const QStringList &CoverTitlePlaceholder::linesAt(qreal width) const
{
    const QFont f = titleFont();
    // Exact comparison is enough, as both callers pass whole pixels: a 200 px wide widget always
    // asks for 184.
    if (width == m_linesWidth && f == m_linesFont)
        return m_lines;
    m_lines = layoutLines(f, width);
    m_drawn.clear();
    for (const QString &line : std::as_const(m_lines)) {
        QStaticText drawn(line);
        drawn.setTextFormat(Qt::PlainText);
        drawn.setPerformanceHint(QStaticText::AggressiveCaching);
        // Prepared with the font paintEvent sets, so the layout work is done here and size()
        // already measures in that font.
        drawn.prepare(QTransform(), f);
        m_drawn.append(drawn);
    }
    m_linesFont = f;
    m_linesWidth = width;
    return m_lines;
}

QStringList CoverTitlePlaceholder::layoutLines(const QFont &f, qreal width) const
{
    QStringList lines;
    // Without text or room there are no lines, and paintEvent then draws nothing.
    if (m_laidOut.isEmpty() || width <= 0)
        return lines;

    // No more than the lines can show at this width.
    const qsizetype perLine = std::min(kMaxLineCharacters, charactersFitting(f, width));
    const QString text = shownHead(m_laidOut, kMaxLines * perLine);
    QTextLayout layout(text, f);
    QTextOption option(Qt::AlignHCenter);
    // A single word wider than the line is broken inside instead of running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);

    struct Span
    {
        int start;
        int length;
    };
    QList<Span> spans;
    // One line past those shown tells whether the title goes on.
    layout.beginLayout();
    while (spans.size() <= kMaxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    // A trailing line break opens no line of its own.
    while (!spans.isEmpty() && spans.back().length == 0)
        spans.removeLast();

    const auto lineText = [&](const Span &span) {
        QString s = text.mid(span.start, span.length);
        // A line's length includes the break that ended it, which must not reach the drawn string.
        while (!s.isEmpty() && (s.back() == QChar::LineSeparator))
            s.chop(1);
        return s;
    };

    const qsizetype shown = std::min<qsizetype>(spans.size(), kMaxLines);
    for (qsizetype i = 0; i < shown; ++i)
        lines.append(lineText(spans.at(i)));

    if (spans.size() > kMaxLines) {
        // The title goes on past the last line: end that line with an
        // ellipsis, elided from no more than a line can show.
        const QFontMetricsF metrics(f);
        const Span &last = spans.at(kMaxLines - 1);
        // A line that another follows holds at least one character, if only its break, so the
        // index is valid. When a break ended it, its own text may fit and elidedText would add
        // nothing, so the ellipsis is appended by hand: "C" followed by a line "D" shows as "C…".
        // Otherwise the source runs on past the line, and being too wide it is elided.
        const bool endsWithBreak = text.at(last.start + last.length - 1) == QChar::LineSeparator;
        const QString source = endsWithBreak ? lines.back() + kEllipsis
                                             : shownHead(withoutLineSeparators(text.mid(last.start)), perLine);
        lines.back() = metrics.elidedText(source, Qt::ElideRight, width);
    }
    return lines;
}

QStringList CoverTitlePlaceholder::displayedLines() const
{
    // The same width paintEvent uses, so both share the kept lines.
    return linesAt(width() - 2 * kSidePadding);
}

QSize CoverTitlePlaceholder::sizeHint() const
{
    const QFontMetricsF metrics(titleFont());
    // Room for about ten average characters: at 6.25 px each, 62.5 rounds up to 63, and with the
    // padding the hint is 79 px wide.
    return QSize(2 * kSidePadding + int(std::ceil(metrics.averageCharWidth() * 10)),
                 int(std::ceil(metrics.lineSpacing() * kMaxLines)));
}

void CoverTitlePlaceholder::paintEvent(QPaintEvent *)
{
    const qreal textWidth = width() - 2 * kSidePadding;
    // Must run before the loop below, since it also refills m_drawn.
    const QStringList &lines = linesAt(textWidth);
    if (lines.isEmpty())
        return;
    QPainter painter(this);
    WidgetPaint::PainterStateGuard guard(painter);
    const QFont f = titleFont();
    const QFontMetricsF metrics(f);
    painter.setFont(f);
    painter.setPen(textColor());
    const qreal lineHeight = metrics.lineSpacing();
    // Centres the block of lines: two lines of 16 px in a height of 100 start at 34.
    qreal y = (height() - lineHeight * lines.size()) / 2.0;
    for (const QStaticText &line : std::as_const(m_drawn)) {
        // Centred in its line's box, as the lines are laid out.
        const QSizeF size = line.size();
        painter.drawStaticText(QPointF(kSidePadding + (textWidth - size.width()) / 2.0, y + (lineHeight - size.height()) / 2.0),
                               line);
        y += lineHeight;
    }
}

void CoverTitlePlaceholder::changeEvent(QEvent *event)
{
    // The size hint and the kept lines both rest on font metrics, so both are renewed.
    if (event->type() == QEvent::FontChange) {
        m_linesWidth = -1;
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

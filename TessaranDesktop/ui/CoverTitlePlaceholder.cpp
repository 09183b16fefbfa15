#include "ui/CoverTitlePlaceholder.h"

#include "client/DesignFont.h"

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

constexpr qreal kTextOpacity = 0.86;
constexpr qreal kPointSize = 10;
const QChar kEllipsis(0x2026);

// Line breaks of any kind as the layout's line separator.
QString withLineSeparators(QString text)
{
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    text.replace(QChar::ParagraphSeparator, QChar::LineSeparator);
    return text;
}

QString withoutLineSeparators(QString text)
{
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    return text;
}

} // namespace

CoverTitlePlaceholder::CoverTitlePlaceholder(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CoverTitlePlaceholder::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    updateGeometry();
    update();
}

QColor CoverTitlePlaceholder::textColor()
{
    QColor color = DSColor::white();
    color.setAlphaF(kTextOpacity);
    return color;
}

QFont CoverTitlePlaceholder::titleFont() const
{
    return designFont(kPointSize, QFont::Medium);
}

QStringList CoverTitlePlaceholder::layoutLines(qreal width) const
{
    QStringList lines;
    if (m_title.isEmpty() || width <= 0)
        return lines;

    const QString text = withLineSeparators(m_title);
    const QFont f = titleFont();
    QTextLayout layout(text, f);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);

    struct Span
    {
        int start;
        int length;
    };
    QList<Span> spans;
    layout.beginLayout();
    for (;;) {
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
        while (!s.isEmpty() && (s.back() == QChar::LineSeparator))
            s.chop(1);
        return s;
    };

    const qsizetype shown = std::min<qsizetype>(spans.size(), kMaxLines);
    for (qsizetype i = 0; i < shown; ++i)
        lines.append(lineText(spans.at(i)));

    if (spans.size() > kMaxLines) {
        // The title goes on past the last line: end that line with an ellipsis.
        const QFontMetricsF metrics(f);
        const Span &last = spans.at(kMaxLines - 1);
        const bool endsWithBreak = text.at(last.start + last.length - 1) == QChar::LineSeparator;
        const QString source = endsWithBreak ? lines.back() + kEllipsis
                                             : withoutLineSeparators(text.mid(last.start));
        lines.back() = metrics.elidedText(source, Qt::ElideRight, width);
    }
    return lines;
}

QStringList CoverTitlePlaceholder::displayedLines() const
{
    return layoutLines(width() - 2 * kSidePadding);
}

QSize CoverTitlePlaceholder::sizeHint() const
{
    const QFontMetricsF metrics(titleFont());
    return QSize(2 * kSidePadding + int(std::ceil(metrics.averageCharWidth() * 10)),
                 int(std::ceil(metrics.lineSpacing() * kMaxLines)));
}

void CoverTitlePlaceholder::paintEvent(QPaintEvent *)
{
    const QStringList lines = displayedLines();
    if (lines.isEmpty())
        return;
    QPainter painter(this);
    WidgetPaint::PainterStateGuard guard(painter);
    const QFont f = titleFont();
    const QFontMetricsF metrics(f);
    painter.setFont(f);
    painter.setPen(textColor());
    const qreal lineHeight = metrics.lineSpacing();
    const qreal textWidth = width() - 2 * kSidePadding;
    qreal y = (height() - lineHeight * lines.size()) / 2.0;
    for (const QString &line : lines) {
        painter.drawText(QRectF(kSidePadding, y, textWidth, lineHeight), Qt::AlignCenter | Qt::TextSingleLine, line);
        y += lineHeight;
    }
}

void CoverTitlePlaceholder::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

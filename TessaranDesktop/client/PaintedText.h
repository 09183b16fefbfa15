#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>

class QPaintDevice;
class QPainter;

// What painted lists and cards know of the texts they draw. Every text drawn
// through TextLineCache is reported here while a watcher is set (tests set
// one; the program never does, and then reporting costs one test of a flag):
// the box the text's lines take, the card or row it belongs to, and whether
// it was cut without "…".
namespace PaintedText {

struct Drawn
{
    // The device painted on: a widget (an item view's viewport for a
    // delegate) or a picture.
    const QPaintDevice *device = nullptr;
    // The lines as drawn, in the device's coordinates.
    QRectF box;
    // The card or row the text belongs to (PaintedText::Card), in the widget's
    // coordinates; empty when the painter set none.
    QRectF card;
    QString text;
    QStringList shownLines;
    QFont font;
    // Part of the text is not shown and no "…" says so.
    bool cut = false;
};

using Watcher = std::function<void(const Drawn &)>;

// Sets (or with an empty function, removes) the one watcher.
void setWatcher(Watcher watcher);
bool watching();

// Marks, while it lives, the card or row the painter draws: texts drawn
// meanwhile belong to it and must stay inside it. Nests.
class Card
{
public:
    Card(const QPainter &painter, const QRectF &rect);
    ~Card();
    Card(const Card &) = delete;
    Card &operator=(const Card &) = delete;

private:
    QRectF m_outer;
    bool m_set = false;
};

// Hands a drawn text to the watcher; `box` is in the painter's coordinates.
void report(const QPainter &painter, const QRectF &box, const QString &text, const QStringList &shownLines,
            const QFont &font, bool cut);

// `text` (line breaks read as spaces) wrapped to `width` at word boundaries,
// inside a word where one word is wider than a line, on at most `maxLines`
// lines; the last line ends in "…" when text is left over.
QStringList wrappedLines(const QString &text, const QFont &font, qreal width, int maxLines);
// What of `text` those lines can ever show, all wrappedLines looks at: its
// head, cut (shownHead) to as many characters as the lines can hold.
QString wrappedHead(const QString &text, const QFont &font, qreal width, int maxLines);
// wrappedLines of a head wrappedHead cut at the same width and line count.
QStringList wrappedLinesOfHead(const QString &head, const QFont &font, qreal width, int maxLines);

// The text with every kind of line break turned into a space.
QString flattened(QString text);

} // namespace PaintedText

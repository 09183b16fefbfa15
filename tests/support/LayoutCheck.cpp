/*
 * Judges a shown widget tree in two passes and returns what is wrong with it as a list of
 * problems. The first pass, Checker, walks down from the top widget and compares sizes, overlaps,
 * scrolling, texts and item rows with what they need. The second, checkPaintedTexts, grabs the
 * window once and judges the text boxes reported while it paints. checkLayout runs both, after
 * delivering the pending layout requests. Problems carry a path and a geometry relative to the top
 * widget, so the widgets judged have to lie below it.
 */
#include "support/LayoutCheck.h"

#include "client/PaintedText.h"

#include <QAbstractButton>
#include <QAction>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QGroupBox>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QWidget>

namespace {

// Item views are looked at over their first rows only: enough to meet every
// kind of row a list shows.
constexpr int rowsLooked = 60;

// stacksByDesign tries these against a widget's object name and, where an entry has no star,
// against its class as well. A match takes the widget out of the overlap check with its siblings;
// its own content is still judged.
QStringList stackingNames()
{
    return {
        // Dimmed backdrops and the layers that sit over a whole screen.
        QStringLiteral("DimmedOverlay"),
        QStringLiteral("BoardConfirmLayer"),
        QStringLiteral("BoardShortcutLayer"),
        QStringLiteral("RenewConfirmLayer"),
        QStringLiteral("RenewProgressLayer"),
        QStringLiteral("NotifyPanelHost"),
        // The rest of the window dimmed under a layer, and a sheet's edge.
        QStringLiteral("dimmed.windowshade"),
        QStringLiteral("sheet.edge"),
        // The kit's focus ring over the control that has the focus.
        QStringLiteral("focus.ring"),
        // The veil that dims a card, children and all.
        QStringLiteral("OpacityVeil"),
        // The player's loading and failure layers over its video.
        QStringLiteral("player.loading"),
        QStringLiteral("player.error"),
        // The accounts list's batch bar floats over the list's foot.
        QStringLiteral("accounts.batchbar"),
        // Buttons that sit on the corner of their card.
        QStringLiteral("ref.sheet.bench.preview.*"),
        // Count badges drawn over the corner of their tab or row.
        QStringLiteral("*.badge"),
        QStringLiteral("*badge"),
    };
}

// Widgets whose children are layers of one picture: a thumbnail's
// placeholder under its image.
QStringList stackingParentNames()
{
    // Here an entry without a star is a class name and one with a star an object name pattern;
    // Checker::visit tells them apart by the star. Children of a match may overlap one another but
    // are still visited.
    return {QStringLiteral("ThumbImage"), QStringLiteral("SquareThumb"),
            // A board segment's preview: the cover with its play mark.
            QStringLiteral("board.seg.*.preview")};
}

bool nameMatches(const QString &pattern, const QString &name)
{
    // The star in the middle stands for at least one character. "board.seg.*.preview" has 19
    // characters, so a name needs more than 18: "board.seg.1.preview" matches,
    // "board.seg..preview" does not.
    if (const qsizetype star = pattern.indexOf(u'*'); star > 0 && star < pattern.size() - 1)
        return name.startsWith(QStringView(pattern).first(star)) && name.endsWith(QStringView(pattern).sliced(star + 1))
               && name.size() > pattern.size() - 1;
    // At either end the star may stand for nothing: "*badge" also matches the plain name "badge".
    if (pattern.endsWith(u'*'))
        return name.startsWith(QStringView(pattern).chopped(1));
    if (pattern.startsWith(u'*'))
        return name.endsWith(QStringView(pattern).sliced(1));
    return name == pattern;
}

bool stacksByDesign(const QWidget *w)
{
    static const QStringList patterns = stackingNames();
    for (const QString &pattern : patterns) {
        // The name is tested for being empty first, so an unnamed widget can match by class alone.
        if (!w->objectName().isEmpty() && nameMatches(pattern, w->objectName()))
            return true;
        // inherits takes in subclasses, so a widget derived from a listed class is excepted too.
        if (!pattern.contains(u'*') && w->inherits(pattern.toLatin1().constData()))
            return true;
    }
    return false;
}

// The children of these widgets are their own parts, placed by Qt.
bool hasOwnParts(const QWidget *w)
{
    // visit still judges such a widget's own size and texts and stops short of its children.
    return qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
           qobject_cast<const QTabBar *>(w) || qobject_cast<const QLineEdit *>(w) ||
           qobject_cast<const QScrollBar *>(w) || qobject_cast<const QMenu *>(w);
}

bool isQtPart(const QWidget *w)
{
    // The viewport is not among these, so the walk passes through it to what the scroll area
    // holds.
    const QString name = w->objectName();
    return name == QLatin1String("qt_scrollarea_hcontainer") || name == QLatin1String("qt_scrollarea_vcontainer") ||
           name == QLatin1String("qt_scrollarea_corner") || qobject_cast<const QScrollBar *>(w);
}

// Builds the path from w upwards, taking object names where there are some. The second unnamed
// QLabel of "card" in "page" becomes "page/card/QLabel[1]".
QString pathOf(const QWidget *w, const QWidget *top)
{
    QStringList parts;
    for (const QWidget *at = w; at; at = at->parentWidget()) {
        QString part = at->objectName();
        if (part.isEmpty()) {
            part = QString::fromLatin1(at->metaObject()->className());
            if (const QWidget *parent = at->parentWidget()) {
                int index = 0;
                // Counts the earlier siblings of exactly the same class, hidden and named ones
                // included, so the index follows the order of children() and not the place on
                // screen.
                for (const QObject *sibling : parent->children()) {
                    if (sibling == at)
                        break;
                    if (sibling->metaObject() == at->metaObject())
                        ++index;
                }
                part += QStringLiteral("[%1]").arg(index);
            }
        }
        parts.prepend(part);
        if (at == top)
            break;
    }
    return parts.join(u'/');
}

QRect geometryIn(const QWidget *w, const QWidget *top)
{
    // The top widget's own position is relative to its parent or the screen, so it is given as 0,0
    // here. For the others mapTo needs top to be an ancestor.
    if (w == top)
        return QRect(QPoint(0, 0), w->size());
    return QRect(w->mapTo(top, QPoint(0, 0)), w->size());
}

QString plainLabelText(const QLabel *label)
{
    const Qt::TextFormat format = label->textFormat();
    // An AutoText label is rich when Qt would guess so from its text: "<b>3</b> files" is then
    // read as "3 files". Text in another format comes back as it was set.
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

QString withoutMnemonics(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips the "&" and takes the next character unseen, so "A&B" gives "AB" and "A&&B" gives
        // "A&B". An "&" at the very end has nothing after it and stays.
        if (text.at(i) == u'&' && i + 1 < text.size()) {
            ++i;
        }
        out.append(text.at(i));
    }
    return out;
}

// Whether Qt takes an "&" of the text as a mnemonic marker, so that the
// text shown loses it ("A&B" shows as "AB", the B underlined); "&&" is an
// escaped "&".
bool makesMnemonic(const QString &text)
{
    // Stops before the last character, because a closing "&" marks nothing.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != u'&')
            continue;
        if (text.at(i + 1) != u'&')
            return true;
        // Steps over the second "&" of a pair; otherwise "A&&B" would look as if its second "&"
        // marked the B.
        ++i;
    }
    return false;
}

// Buttons the style draws read their text for mnemonics; a button that
// paints its own text (LabelButton) shows it as it is.
bool readsMnemonics(const QAbstractButton *button)
{
    return qobject_cast<const QPushButton *>(button) || qobject_cast<const QToolButton *>(button) ||
           qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button);
}

// Characters that are not expected to have a visible glyph of their own: spaces, controls, format
// characters such as the zero width joiner U+200D, and combining marks. missingGlyphs leaves them
// out.
bool isSkipped(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return QChar::isSpace(c) || category == QChar::Other_Control || category == QChar::Other_Format ||
           category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing;
}

bool fontDraws(char32_t c, const QFont &font)
{
    // Laying out a character is costly and the same ones come up again and again, so the answers
    // are kept for the life of the process. The key joins font and code point: U+2026 ends in
    // "|8230".
    static QHash<QString, bool> seen;
    const QString key = font.key() + u'|' + QString::number(uint(c));
    auto found = seen.constFind(key);
    if (found != seen.cend())
        return *found;
    // Goes through a text layout and not the font's own table, so that a glyph Qt borrows from a
    // fallback font counts as drawn.
    QTextLayout layout(QString::fromUcs4(&c, 1), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    bool drawn = false;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        // Glyph index 0 is a font's "missing glyph". A character that yields no glyph run at all
        // counts as not drawn either.
        if (!glyphs.isEmpty())
            drawn = std::all_of(glyphs.cbegin(), glyphs.cend(), [](quint32 g) { return g != 0; });
    }
    seen.insert(key, drawn);
    return drawn;
}

// The axes on which a scroll area does not scroll: its scroll bar there is
// off for good.
Qt::Orientations fixedAxes(const QAbstractScrollArea *area)
{
    Qt::Orientations fixed;
    if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
        fixed |= Qt::Horizontal;
    if (area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
        fixed |= Qt::Vertical;
    return fixed;
}

// Where a rectangle (in a scroll area's viewport's coordinates) reaches past
// the viewport on an axis the area does not scroll along: what of it the
// viewport cuts off. Empty when it stays inside.
QString reachPast(const QRectF &rect, const QAbstractScrollArea *area)
{
    // Half a pixel of slack on each side absorbs rounding. In a view 300 wide the limit is 300.5:
    // a child from 280 with a width of 32 ends at 312, is 11.5 over and is reported as 12 px.
    const QRectF view = QRectF(area->viewport()->rect()).adjusted(-0.5, -0.5, 0.5, 0.5);
    // An axis that can scroll is left out, since scrolling can bring the rest into view.
    const Qt::Orientations fixed = fixedAxes(area);
    QStringList parts;
    if (fixed & Qt::Horizontal) {
        if (rect.right() > view.right())
            parts.append(QStringLiteral("%1 px past the right edge").arg(qCeil(rect.right() - view.right())));
        if (rect.left() < view.left())
            parts.append(QStringLiteral("%1 px past the left edge").arg(qCeil(view.left() - rect.left())));
    }
    if (fixed & Qt::Vertical) {
        if (rect.bottom() > view.bottom())
            parts.append(QStringLiteral("%1 px past the bottom edge").arg(qCeil(rect.bottom() - view.bottom())));
        if (rect.top() < view.top())
            parts.append(QStringLiteral("%1 px past the top edge").arg(qCeil(view.top() - rect.top())));
    }
    return parts.join(QStringLiteral(" and "));
}

// The scroll areas whose viewport holds w (or is w), innermost first.
QList<const QAbstractScrollArea *> enclosingScrollAreas(const QWidget *w, const QWidget *top)
{
    QList<const QAbstractScrollArea *> areas;
    // Item views paint on their viewport, so w may itself be the viewport; the search therefore
    // starts at w and not at its parent.
    for (const QWidget *at = w; at && at != top; at = at->parentWidget()) {
        const auto *area = qobject_cast<const QAbstractScrollArea *>(at->parentWidget());
        if (area && at == area->viewport())
            areas.append(area);
    }
    return areas;
}

// The rectangle a widget's own text takes, in its coordinates; empty for a
// widget that shows no text of its own.
QRect ownTextRect(const QWidget *w)
{
    QString text;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QRect inside = w->contentsRect();
    bool wraps = false;
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        // A label showing a picture has no text of its own to be cut off.
        if (!label->pixmap().isNull())
            return {};
        text = plainLabelText(label);
        alignment = label->alignment();
        wraps = label->wordWrap();
        inside.adjust(label->margin(), label->margin(), -label->margin(), -label->margin());
    } else if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
        text = readsMnemonics(button) ? withoutMnemonics(button->text()) : button->text();
        alignment = Qt::AlignCenter;
    } else if (const auto *edit = qobject_cast<const QLineEdit *>(w)) {
        text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
        alignment = edit->alignment();
    }
    if (text.trimmed().isEmpty())
        return {};
    // Where the lines break is not worked out here, so wrapped text is taken to fill the whole
    // inside.
    if (wraps)
        return inside;
    const QFontMetrics metrics(w->font());
    QSize extent(0, 0);
    // Takes the widest line and one line height per line, since an explicit line break starts a
    // new one.
    for (const QString &line : text.split(u'\n')) {
        extent.setWidth(std::max(extent.width(), metrics.horizontalAdvance(line)));
        extent.rheight() += metrics.height();
    }
    // The text is held to the widget's inside; one too wide for it is a matter for checkLineWidth.
    // An 80 wide text centred in 200 starts at 60. visualAlignment swaps left and right in
    // right-to-left layouts.
    return QStyle::alignedRect(w->layoutDirection(), QStyle::visualAlignment(w->layoutDirection(), alignment),
                               extent.boundedTo(inside.size()), inside);
}

QString shortText(QString text)
{
    text = PaintedText::flattened(text);
    // Keeps a message to 60 characters: a text of 61 becomes its first 59 and the ellipsis.
    if (text.size() > 60)
        text = text.left(59) + QChar(0x2026);
    return text;
}

// Gives the words for a message. A button's "&" stays in, unlike in ownTextRect, which measures
// what is shown.
QString widgetText(const QWidget *w)
{
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return plainLabelText(label);
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    if (const auto *edit = qobject_cast<const QLineEdit *>(w))
        return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    return {};
}

// Walks the visible widgets depth first and gathers problems in the order it meets them. An
// instance serves one run: m_problems is not emptied, so a second run would list everything twice.
class Checker
{
public:
    explicit Checker(const QWidget *top)
        : m_top(top)
    {
    }

    QList<LayoutProblem> run()
    {
        visit(m_top);
        return m_problems;
    }

private:
    void add(const QWidget *w, const QString &what)
    {
        m_problems.append({pathOf(w, m_top), geometryIn(w, m_top), what});
    }

    void visit(const QWidget *w)
    {
        // The top widget's size is not measured against its minimum; its texts and its content
        // are.
        if (w != m_top)
            checkSize(w);
        checkTexts(w);
        // Separate tests and no else: an item view is a scroll area too and goes through both.
        if (const auto *view = qobject_cast<const QAbstractItemView *>(w))
            checkRows(view);
        if (const auto *area = qobject_cast<const QAbstractScrollArea *>(w)) {
            checkScrolling(area);
            checkClipping(area);
        }
        if (hasOwnParts(w))
            return;
        QList<const QWidget *> shown;
        for (QObject *child : w->children()) {
            auto *cw = qobject_cast<QWidget *>(child);
            // A dialog or popup parented here is a window of its own and lies outside this layout;
            // hidden children take no part in it either.
            if (!cw || cw->isWindow() || !cw->isVisible() || isQtPart(cw))
                continue;
            shown.append(cw);
        }
        static const QStringList layered = stackingParentNames();
        const bool layers = std::any_of(layered.cbegin(), layered.cend(), [w](const QString &name) {
            return name.contains(u'*') ? nameMatches(name, w->objectName()) : w->inherits(name.toLatin1().constData());
        });
        // The pages of a stacked widget share one place by nature, and so do the layers of a
        // picture, so neither is tested for overlaps.
        if (!qobject_cast<const QStackedWidget *>(w) && !layers)
            checkOverlaps(shown);
        for (const QWidget *cw : shown)
            visit(cw);
    }

    void checkSize(const QWidget *w)
    {
        const QSizePolicy policy = w->sizePolicy();
        const QSize hint = w->minimumSizeHint();
        const QSize explicitMin = w->minimumSize();
        // With the Ignored policy a layout pays no heed to the widget's hint, so being smaller
        // than it is no problem.
        if (policy.horizontalPolicy() != QSizePolicy::Ignored) {
            // An explicit minimum width lets a widget give up width on
            // purpose (an elided text); the text check judges what it draws.
            const int needed = explicitMin.width() > 0 ? explicitMin.width() : hint.width();
            // With an explicit minimum of 40 and a hint of 120, a width of 60 passes; without the
            // explicit minimum it would be reported against 120.
            if (needed > 0 && w->width() < needed)
                add(w, QStringLiteral("narrower than its minimum width %1").arg(needed));
        }
        if (policy.verticalPolicy() != QSizePolicy::Ignored) {
            // As layouts do: an explicit minimum height (a fixed-height bar)
            // stands in place of the hint.
            int needed = explicitMin.height() > 0 ? explicitMin.height() : hint.height();
            // A height that depends on the width replaces both other values. A wrapping label that
            // needs 48 at its present width is reported at a height of 32, whatever its minimum
            // says.
            if (w->hasHeightForWidth()) {
                const int forWidth = w->heightForWidth(w->width());
                if (forWidth > 0)
                    needed = forWidth;
            }
            if (needed > 0 && w->height() < needed)
                add(w, QStringLiteral("shorter than its minimum height %1").arg(needed));
        }
    }

    // Expects siblings: their geometries are compared directly, which holds only in the
    // coordinates of one parent.
    void checkOverlaps(const QList<const QWidget *> &shown)
    {
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const QWidget *a = shown.at(i);
            if (stacksByDesign(a) || a->geometry().isEmpty())
                continue;
            // Starts after i, so a pair is looked at once and reported on the earlier child.
            for (qsizetype j = i + 1; j < shown.size(); ++j) {
                const QWidget *b = shown.at(j);
                if (stacksByDesign(b) || b->geometry().isEmpty())
                    continue;
                const QRect common = a->geometry().intersected(b->geometry());
                // Siblings that merely touch share no pixel and pass. The place in the message is
                // in the parent's coordinates, while the problem's own geometry is in those of the
                // top widget.
                if (common.width() > 0 && common.height() > 0)
                    add(a, QStringLiteral("overlaps %1 at %2,%3 %4x%5")
                               .arg(pathOf(b, m_top))
                               .arg(common.x())
                               .arg(common.y())
                               .arg(common.width())
                               .arg(common.height()));
            }
        }
    }

    void checkScrolling(const QAbstractScrollArea *area)
    {
        const QScrollBar *across = area->horizontalScrollBar();
        // In a QScrollArea the bar's maximum is the width that does not fit: content of 340 in a
        // view of 300 gives 40.
        if (across && across->isVisible() && across->maximum() > 0)
            add(area, QStringLiteral("scrolls sideways: its content is %1 wider than its view").arg(across->maximum()));
        // A scroll bar shows only where there is something to scroll.
        for (const QScrollBar *bar : {static_cast<const QScrollBar *>(area->verticalScrollBar()), across}) {
            if (bar && bar->isVisible() && bar->maximum() <= bar->minimum())
                add(area, QStringLiteral("shows a %1 scroll bar with nothing to scroll")
                              .arg(bar->orientation() == Qt::Vertical ? QStringLiteral("vertical")
                                                                      : QStringLiteral("horizontal")));
        }
        const auto *scroll = qobject_cast<const QScrollArea *>(area);
        if (!scroll || !scroll->widget())
            return;
        // A list allowed to grow up to a height scrolls only once it has.
        const int most = scroll->maximumHeight();
        // Without a height limit, or with a fixed height, the area has no stated room to grow
        // into, so scrolling there is expected.
        if (most >= QWIDGETSIZE_MAX || most == scroll->minimumHeight())
            return;
        const QScrollBar *down = scroll->verticalScrollBar();
        // A limit of 400 and a height of 250 with something left to scroll is reported: the layout
        // withheld room the list was allowed to take.
        if (down && down->maximum() > 0 && scroll->height() < most)
            add(area, QStringLiteral("scrolls at %1 high though it may grow to %2").arg(scroll->height()).arg(most));
    }

    // On an axis a scroll area does not scroll along, what its viewport holds
    // stays inside it: a child that reaches past the viewport is cut off
    // there, with whatever text of it lies past the edge.
    void checkClipping(const QAbstractScrollArea *area)
    {
        // An area that can scroll both ways can bring all it holds into view, so nothing counts as
        // cut off.
        if (!fixedAxes(area))
            return;
        const QWidget *view = area->viewport();
        for (QObject *child : view->children()) {
            auto *cw = qobject_cast<const QWidget *>(child);
            if (cw && !cw->isWindow() && cw->isVisible())
                checkInsideView(cw, area);
        }
    }

    // Names the outermost widgets under w that reach past the view.
    void checkInsideView(const QWidget *w, const QAbstractScrollArea *area)
    {
        const QWidget *view = area->viewport();
        // Measured in the view's coordinates at whatever depth w lies, so that reachPast can
        // compare it with the viewport.
        const QRect rect(w->mapTo(view, QPoint(0, 0)), w->size());
        const QString past = reachPast(rect, area);
        if (past.isEmpty()) {
            // A scroll area inside keeps what it holds in its own view.
            if (hasOwnParts(w) || qobject_cast<const QAbstractScrollArea *>(w))
                return;
            // A widget that fits may still hold one that reaches past the view, so the search goes
            // on below it. Once a widget reaches past, it is the one named and the search ends
            // there.
            for (QObject *child : w->children()) {
                auto *cw = qobject_cast<const QWidget *>(child);
                if (cw && !cw->isWindow() && cw->isVisible() && !isQtPart(cw))
                    checkInsideView(cw, area);
            }
            return;
        }
        const QString areaPath = pathOf(area, m_top);
        add(w, QStringLiteral("reaches %1 of the view of %2, which does not scroll there").arg(past, areaPath));
        // What it holds is cut off with it: name each text the edge cuts.
        QList<const QWidget *> inside{w};
        // The list grows while it is walked: children are appended at the end, hence the index,
        // which stays valid where an iterator would not.
        for (qsizetype i = 0; i < inside.size(); ++i) {
            const QWidget *at = inside.at(i);
            const QRect text = ownTextRect(at);
            if (!text.isEmpty()) {
                // Judges the text and not its widget. A label 320 wide in a view of 300 with 90 of
                // left-aligned text is reported for its own reach, but its text is not cut.
                const QString cut = reachPast(QRect(at->mapTo(view, text.topLeft()), text.size()), area);
                if (!cut.isEmpty())
                    add(at, QStringLiteral("text \"%1\" is cut off by the view of %2: it reaches %3")
                                .arg(shortText(widgetText(at)), areaPath, cut));
            }
            if (hasOwnParts(at) || qobject_cast<const QAbstractScrollArea *>(at))
                continue;
            for (QObject *child : at->children()) {
                auto *cw = qobject_cast<const QWidget *>(child);
                if (cw && !cw->isWindow() && cw->isVisible() && !isQtPart(cw))
                    inside.append(cw);
            }
        }
    }

    void checkGlyphs(const QWidget *w, const QString &text, const QFont &font, const QString &where)
    {
        QList<char32_t> missing = missingGlyphs(text, font);
        if (missing.isEmpty())
            return;
        QStringList codes;
        // Pads to four hex digits: é becomes U+00E9, while a character beyond U+FFFF keeps its
        // five or six digits.
        for (char32_t c : missing)
            codes.append(QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper());
        add(w, QStringLiteral("%1 \"%2\" has characters without a glyph: %3").arg(where, text, codes.join(u' ')));
    }

    void checkLineWidth(const QWidget *w, const QString &text, const QFont &font, int available)
    {
        const QFontMetricsF metrics(font);
        for (const QString &line : text.split(u'\n')) {
            const qreal width = metrics.horizontalAdvance(line);
            // One pixel of slack for fractional widths: with 100 available, 100.8 passes and 101.4
            // is reported as 102.
            if (width > available + 1)
                add(w, QStringLiteral("text \"%1\" is %2 wide in %3: cut without an ellipsis")
                           .arg(line)
                           .arg(qCeil(width))
                           .arg(available));
        }
    }

    // A text that Qt shows otherwise than it was set: an "&" taken for a
    // mnemonic, a name taken for markup.
    void checkShown(const QWidget *w, const QString &set, const QString &shown)
    {
        add(w, QStringLiteral("shows \"%1\" for the text \"%2\"").arg(shown, set));
    }

    void checkTexts(const QWidget *w)
    {
        if (const auto *label = qobject_cast<const QLabel *>(w)) {
            const QString text = plainLabelText(label);
            checkGlyphs(w, text, label->font(), QStringLiteral("label"));
            // Markup only where the label says it holds markup.
            if (label->textFormat() == Qt::AutoText && text != label->text())
                checkShown(w, label->text(), text);
            else if (label->buddy() && makesMnemonic(label->text()))
                checkShown(w, label->text(), withoutMnemonics(label->text()));
            // A wrapping label has no single line width to hold to; checkSize catches one that
            // lacks the height for its lines.
            if (!label->wordWrap() && !text.isEmpty()) {
                const QRect inside = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                                    -label->margin(), -label->margin());
                int indent = label->indent();
                // A negative indent leaves the choice to QLabel; it is counted as none here.
                if (indent < 0)
                    indent = 0;
                checkLineWidth(w, text, label->font(), inside.width() - indent);
            }
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
            const bool mnemonics = readsMnemonics(button);
            const QString text = mnemonics ? withoutMnemonics(button->text()) : button->text();
            checkGlyphs(w, text, button->font(), QStringLiteral("button"));
            if (mnemonics && makesMnemonic(button->text()))
                checkShown(w, button->text(), text);
            // Icon and text share the width, and the icon's part is not worked out here, so the
            // text's width is not judged.
            if (!text.isEmpty() && !button->icon().isNull())
                return;
            if (!text.isEmpty())
                checkLineWidth(w, text, button->font(), button->contentsRect().width());
        } else if (const auto *edit = qobject_cast<const QLineEdit *>(w)) {
            // The width is not checked, since a line edit scrolls a text longer than itself.
            checkGlyphs(w, edit->text(), edit->font(), QStringLiteral("field"));
            checkGlyphs(w, edit->placeholderText(), edit->font(), QStringLiteral("placeholder"));
        } else if (const auto *tabs = qobject_cast<const QTabBar *>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                checkGlyphs(w, tabs->tabText(i), tabs->font(), QStringLiteral("tab"));
                if (makesMnemonic(tabs->tabText(i)))
                    checkShown(w, tabs->tabText(i), withoutMnemonics(tabs->tabText(i)));
            }
        } else if (const auto *menu = qobject_cast<const QMenu *>(w)) {
            for (const QAction *action : menu->actions()) {
                checkGlyphs(w, action->text(), menu->font(), QStringLiteral("menu item"));
                if (makesMnemonic(action->text()))
                    checkShown(w, action->text(), withoutMnemonics(action->text()));
            }
        } else if (const auto *box = qobject_cast<const QGroupBox *>(w)) {
            if (makesMnemonic(box->title()))
                checkShown(w, box->title(), withoutMnemonics(box->title()));
        } else if (const auto *combo = qobject_cast<const QComboBox *>(w)) {
            // Looks at all the items and not just the current one, so a bad character in a closed
            // list is found too.
            for (int i = 0; i < combo->count(); ++i)
                checkGlyphs(w, combo->itemText(i), combo->font(), QStringLiteral("item"));
        }
    }

    void checkRows(const QAbstractItemView *view)
    {
        const QAbstractItemModel *model = view->model();
        if (!model)
            return;
        // Counts the rows directly under the view's root; rows nested below them are not looked
        // at.
        const int rows = std::min(model->rowCount(view->rootIndex()), rowsLooked);
        const int columns = model->columnCount(view->rootIndex());
        const auto *list = qobject_cast<const QListView *>(view);
        // Only in a list with neither a grid nor uniform sizes does a row's height follow its own
        // delegate hint. Elsewhere a differing height is no sign of a problem.
        const bool freeRows = list && list->gridSize().isEmpty() && !list->uniformItemSizes();
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                const QModelIndex index = model->index(row, column, view->rootIndex());
                const QVariant display = index.data(Qt::DisplayRole);
                if (display.canConvert<QString>()) {
                    const QVariant font = index.data(Qt::FontRole);
                    // A font the model gives for the item takes the place of the view's, as it
                    // does when the row is painted.
                    checkGlyphs(view, display.toString(), font.isValid() ? font.value<QFont>() : view->font(),
                                QStringLiteral("row %1").arg(row));
                }
                if (!freeRows)
                    continue;
                // A row the view lays out below what its delegate asks for.
                const QRect rect = view->visualRect(index);
                // A row without a place in the view, such as a hidden one, has an empty rectangle
                // and cannot be measured.
                if (rect.isEmpty() || !view->itemDelegateForIndex(index))
                    continue;
                QStyleOptionViewItem option;
                option.initFrom(view);
                // Set before the hint is asked for, so a delegate that wraps its text by width
                // answers for the width the row really has.
                option.rect = rect;
                const QSize wanted = view->itemDelegateForIndex(index)->sizeHint(option, index);
                if (rect.height() < wanted.height())
                    add(view, QStringLiteral("row %1 is %2 tall, its content %3").arg(row).arg(rect.height()).arg(wanted.height()));
            }
        }
    }

    // The root of the walk, to which paths and geometries are relative. Not owned; it has to
    // outlive the Checker.
    const QWidget *m_top;
    QList<LayoutProblem> m_problems;
};

QString quoted(const PaintedText::Drawn &drawn)
{
    return u'"' + shortText(drawn.text) + u'"';
}

QRect boxIn(const PaintedText::Drawn &drawn, const QWidget *w, const QWidget *top)
{
    // toAlignedRect rounds outwards: a box from 10.4 to 20.2 becomes 10 to 21, so the rectangle
    // reported holds the whole text.
    const QRect box = drawn.box.toAlignedRect();
    return QRect(w == top ? box.topLeft() : w->mapTo(top, box.topLeft()), box.size());
}

// The texts that lists and cards paint (through TextLineCache) as the window
// is painted once: each lies inside its card or row, overlaps no other text
// painted on the same widget, is cut only with "…" and has a glyph for every
// character.
QList<LayoutProblem> checkPaintedTexts(const QWidget *top)
{
    QList<PaintedText::Drawn> drawn;
    // The watcher writes into the local `drawn` by reference, so it has to be taken off again
    // before this function returns.
    PaintedText::setWatcher([&drawn](const PaintedText::Drawn &text) { drawn.append(text); });
    // Grabbing makes the window and its children paint, which is what sets the watcher off; the
    // picture itself is not needed. grab is not const, hence the cast.
    const QPixmap painted = const_cast<QWidget *>(top)->grab();
    Q_UNUSED(painted);
    PaintedText::setWatcher({});

    QList<LayoutProblem> problems;
    const auto add = [&](const PaintedText::Drawn &text, const QWidget *w, const QString &what) {
        problems.append({pathOf(w, top), boxIn(text, w, top), what});
    };
    QList<std::pair<const QWidget *, PaintedText::Drawn>> looked;
    for (const PaintedText::Drawn &text : drawn) {
        // The cast gives null for a text painted on something that is no widget, a pixmap for
        // instance. Such a text has no path or place in the window and is left out, as is one on a
        // widget outside top.
        const auto *w = dynamic_cast<const QWidget *>(text.device);
        if (!w || (w != top && !top->isAncestorOf(w)))
            continue;
        if (text.cut)
            add(text, w, QStringLiteral("painted text %1 is cut without an ellipsis").arg(quoted(text)));
        // An empty card sets no bounds. Half a pixel of slack keeps rounding in the text's box
        // from being reported.
        if (!text.card.isEmpty() && !text.card.adjusted(-0.5, -0.5, 0.5, 0.5).contains(text.box))
            add(text, w,
                QStringLiteral("painted text %1 (%2,%3 %4x%5) lies outside its card (%6,%7 %8x%9)")
                    .arg(quoted(text))
                    .arg(text.box.x(), 0, 'f', 1)
                    .arg(text.box.y(), 0, 'f', 1)
                    .arg(text.box.width(), 0, 'f', 1)
                    .arg(text.box.height(), 0, 'f', 1)
                    .arg(text.card.x(), 0, 'f', 1)
                    .arg(text.card.y(), 0, 'f', 1)
                    .arg(text.card.width(), 0, 'f', 1)
                    .arg(text.card.height(), 0, 'f', 1));
        // Goes through all the areas around the widget, because a text inside the inner view may
        // still be cut by the outer one.
        for (const QAbstractScrollArea *area : enclosingScrollAreas(w, top)) {
            // Maps the widget's origin and then adds the box's offset, which keeps the fractions
            // of a pixel.
            const QRectF box(QPointF(w->mapTo(area->viewport(), QPoint(0, 0))) + text.box.topLeft(), text.box.size());
            const QString cut = reachPast(box, area);
            if (!cut.isEmpty())
                add(text, w,
                    QStringLiteral("painted text %1 is cut off by the view of %2: it reaches %3")
                        .arg(quoted(text), pathOf(area, top), cut));
        }
        // Judges the lines as shown, so a character lost to an ellipsis is not reported. The space
        // that joins them is passed over by isSkipped.
        const QList<char32_t> missing = missingGlyphs(text.shownLines.join(u' '), text.font);
        if (!missing.isEmpty()) {
            QStringList codes;
            for (char32_t c : missing)
                codes.append(QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper());
            add(text, w,
                QStringLiteral("painted text %1 has characters without a glyph: %2").arg(quoted(text), codes.join(u' ')));
        }
        // Boxes are in the coordinates of their own widget, so only texts on the same widget can
        // be compared.
        for (const auto &[otherWidget, other] : std::as_const(looked)) {
            if (otherWidget != w)
                continue;
            const QRectF common = text.box.intersected(other.box);
            // The overlap has to exceed half a pixel both ways: a line ending at 20.3 above one
            // starting at 20 shares 0.3 and passes.
            if (common.width() > 0.5 && common.height() > 0.5)
                add(text, w,
                    QStringLiteral("painted text %1 overlaps painted text %2 by %3x%4")
                        .arg(quoted(text), quoted(other))
                        .arg(common.width(), 0, 'f', 1)
                        .arg(common.height(), 0, 'f', 1));
        }
        // Added after the comparison, so a text is not held against itself and a pair is reported
        // once.
        looked.append({w, text});
    }
    return problems;
}

} // namespace

// Gives one line such as "page/card (0,10 200x30): narrower than its minimum width 220".
QString LayoutProblem::toString() const
{
    return QStringLiteral("%1 (%2,%3 %4x%5): %6")
        .arg(path)
        .arg(geometry.x())
        .arg(geometry.y())
        .arg(geometry.width())
        .arg(geometry.height())
        .arg(what);
}

// The widget has to be shown beforehand, because the walk passes over hidden children. The layout
// requests get a fixed number of rounds and not a wait until none is left.
QList<LayoutProblem> checkLayout(const QWidget *top)
{
    // The layouts settle first (a child's new size asks its parent's layout
    // again, a turn later): what is judged is what the next paint shows.
    for (int round = 0; round < 8; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The walk's problems come first in the list, then those of the painted texts, whatever their
    // place in the window.
    return Checker(top).run() + checkPaintedTexts(top);
}

// Lets other checks report in the same form. checkKeyboard also calls it with an empty text just
// to get a widget's path.
LayoutProblem layoutProblem(const QWidget *w, const QWidget *top, const QString &what)
{
    return LayoutProblem{pathOf(w, top), geometryIn(w, top), what};
}

QString describeLayoutProblems(const QList<LayoutProblem> &problems)
{
    // One problem per line; an empty list gives an empty string.
    QStringList lines;
    for (const LayoutProblem &problem : problems)
        lines.append(problem.toString());
    return lines.join(u'\n');
}

QList<char32_t> missingGlyphs(const QString &text, const QFont &font)
{
    QList<char32_t> missing;
    // Goes by code points, so a character stored as a surrogate pair is judged as one and not as
    // two halves. A missing one is listed once, in the order first met.
    for (char32_t c : text.toUcs4()) {
        if (isSkipped(c) || missing.contains(c))
            continue;
        if (!fontDraws(c, font))
            missing.append(c);
    }
    return missing;
}

QStringList layoutStackingExceptions()
{
    // Joins both lists, patterns with their stars included; the result no longer tells which
    // entries are meant for parents.
    return stackingNames() + stackingParentNames();
}

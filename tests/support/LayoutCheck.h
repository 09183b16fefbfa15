#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

class QFont;
class QWidget;

// The geometry check of a shown window (section, sheet, panel, popover).
// Every visible widget under the top-level is looked at, and a problem is
// returned for each widget that:
// - is narrower or shorter than its own minimum (minimumSizeHint(), an explicit
//   minimum size standing in for it per direction, a word-wrapped text's
//   height for its width, an Ignored size policy none);
// - scrolls sideways, or scrolls while it is below the maximum height it may
//   grow to, or shows a scroll bar with nothing to scroll;
// - reaches past the view of a scroll area on an axis the area does not
//   scroll along (its scroll bar there is off), and each text, its own or
//   painted, that the view's edge so cuts off;
// - overlaps a visible sibling that does not stack on it by design (the
//   overlays and badges of layoutStackingExceptions());
// - draws one line of text wider than the rectangle it has (a label's
//   contents rectangle, a button's), that is, cut without an ellipsis;
// - shows a text otherwise than it was set: an "&" that a button, tab, menu
//   item, group box or buddied label takes for a mnemonic (an "&" meant as
//   such is written "&&"), a label's text that Qt takes for markup without
//   the label saying it holds markup;
// - holds a character that no font draws it with (a box instead of a glyph):
//   label, button, line edit (text and placeholder), tab, combo box item and
//   the display texts of an item view's rows.
// The texts that lists and cards paint through TextLineCache are looked at as
// the window is painted once: a problem for each that lies outside the card or
// row it belongs to, overlaps another text painted on the same widget, is cut
// without "…" or holds a character without a glyph.
// Each problem names the widget by its objectName path from the top-level
// and its geometry in the top-level's coordinates.
struct LayoutProblem
{
    QString path;
    QRect geometry;
    QString what;

    QString toString() const;
};

QList<LayoutProblem> checkLayout(const QWidget *top);

// A problem of w, named by its path from top and placed in top's
// coordinates (for the other checks of a window).
LayoutProblem layoutProblem(const QWidget *w, const QWidget *top, const QString &what);

// The problems as lines, for a failing test's message.
QString describeLayoutProblems(const QList<LayoutProblem> &problems);

// The characters of the text that the font, with the fallbacks Qt resolves
// for it, has no glyph for (whitespace and control characters are skipped).
QList<char32_t> missingGlyphs(const QString &text, const QFont &font);

// The object names (or name prefixes ending in '*') and class names of the
// widgets that stack on their siblings on purpose: overlays, badges, layers.
QStringList layoutStackingExceptions();

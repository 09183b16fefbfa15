#pragma once

#include <QFont>
#include <QHash>
#include <QList>
#include <QLabel>
#include <QString>
#include <QTextLayout>

class QColor;

// The kit's label for a text that wraps at word boundaries (a note, an
// error, a list of names): every wrapped label is one of these.
//
// A plain text is sized as a word-wrapped QLabel is (its preferred width at
// most 80 average characters, narrowed while the text stays short; as
// narrow as its longest word, as low as one line; the height of its lines
// at a width), but each width is laid out once per text and font, and the
// smallest size comes from a width already laid out: QLabel lays the whole
// text out anew for each size asked of it, several for each layout, each
// time shaping it again. Its lines are drawn where QLabel draws them: each
// line on its own at the label's alignment (left, centred or right, as
// setAlignment says), the block at its vertical alignment; a line break in
// the text starts a new line.
//
// Runs of a plain text in styles of their own (setRuns: bolder, in another
// colour) are laid out and drawn the same way, with their formats.
//
// Rich text (setTextFormat(Qt::RichText): styled runs of escaped text),
// selectable text (setTextInteractionFlags with a selection flag) and a
// label whose wrapping was turned off (setWordWrap(false)) are QLabel's own:
// sized, drawn and selected exactly as a word-wrapped QLabel does.
class WrappedLabel : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WrappedLabel)

public:
    explicit WrappedLabel(QWidget *parent = nullptr);

    // Shows text with formats over parts of it (QTextLayout's ranges, in
    // the text's characters): a weight or a colour of their own. The text
    // is the label's text(). A later setText drops the formats for good,
    // with the same text too: they come back only with another setRuns.
    // (QLabel's own setters, called through a QLabel pointer, are seen when
    // the label next lays its text out: from then on the formats are gone.)
    void setRuns(const QString &text, const QList<QTextLayout::FormatRange> &formats);

public Q_SLOTS:
    // QLabel's setText, and drops the formats setRuns gave.
    void setText(const QString &text);

public:

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;
    // How many times the text was laid out (tests).
    int layoutsMade() const { return m_layoutsMade; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Whether QLabel lays out and draws the text (rich, selectable or not
    // wrapped) rather than the label's own lines.
    bool leftToQLabel() const;
    // Forgets the widths laid out when the text or the font changed.
    void syncText() const;
    // Lays the lines out at a text width; their box.
    QSize layOut(int textWidth) const;
    // The lines' box at a text width.
    QSize linesSize(int textWidth) const;
    // The label's size around its lines at a text width.
    QSize sizeAround(int textWidth) const;
    // What the frame, the margins, the style and the indent take around the
    // text.
    QSize extra() const;
    int indentWidth(bool painting) const;
    // The alignment on screen (leading and trailing made left and right).
    Qt::Alignment visualAlignment() const;

    mutable QTextLayout m_layout;
    // The formats setRuns gave, and the text they are for; none once the
    // label showed another text or was given one again.
    mutable QList<QTextLayout::FormatRange> m_formats;
    mutable QString m_formatsText;
    mutable bool m_formatsChanged = false;
    mutable QString m_shapedText;
    mutable QFont m_shapedFont;
    mutable int m_laidWidth = -1;
    // The height of the lines laid out last, unrounded.
    mutable qreal m_laidHeight = 0;
    mutable QHash<int, QSize> m_sizes;
    mutable int m_narrowest = 0;
    // The lines the text's own breaks make.
    mutable int m_hardLines = 1;
    mutable int m_unbrokenHeight = 0;
    mutable int m_layoutsMade = 0;
};

// A WrappedLabel in font and colour.
WrappedLabel *makeWrappedLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent);

// A WrappedLabel in the design font at a size (points) and weight, in a
// colour; named objectName when one is given (makeLabel, wrapped).
WrappedLabel *makeWrappedLabel(const QString &text, qreal points, QFont::Weight weight, const QColor &color,
                               QWidget *parent, const QString &objectName = QString());

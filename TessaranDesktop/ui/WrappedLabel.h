#pragma once

#include <QFont>
#include <QHash>
#include <QLabel>
#include <QString>
#include <QTextLayout>

class QColor;

// A plain-text label wrapped at word boundaries, drawn from the left, for a
// text that may run long (a list of names). Sized as a word-wrapped QLabel
// is (its preferred width at most 80 average characters, narrowed while the
// text stays short; as narrow as its longest word, as low as one line; the
// height of its lines at a width), but each width is laid out once per text
// and font, and the smallest size comes from a width already laid out:
// QLabel lays the whole text out anew for each size asked of it, several for
// each layout, each time shaping it again.
class WrappedLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WrappedLabel)

public:
    explicit WrappedLabel(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;
    // How many times the text was laid out (tests).
    int layoutsMade() const { return m_layoutsMade; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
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

    mutable QTextLayout m_layout;
    mutable QString m_shapedText;
    mutable QFont m_shapedFont;
    mutable int m_laidWidth = -1;
    mutable QHash<int, QSize> m_sizes;
    mutable int m_narrowest = 0;
    mutable int m_lineHeight = 0;
    mutable int m_layoutsMade = 0;
};

// A WrappedLabel in font and colour.
WrappedLabel *makeWrappedLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent);

#pragma once

#include "client/TextLineCache.h"

#include <QColor>
#include <QFont>
#include <QLabel>

// A one-line label that cuts its text with "…" at the given side when it is
// too long for its width (once a layout or a resize has given it one; before,
// it shows the whole text, as far as a line can ever show it). It asks for no
// width of its own, one line of height. The text is cut to what a line can
// ever show when it is set, and elided again only when the width or the font
// changes (ElidedLine), so a text of any length costs a line's worth.
class ElidedLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedLabel)

public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }

    // The full text's width (used when the size policy is not Ignored).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateShown();

    Qt::TextElideMode m_mode;
    QString m_fullText;
    mutable ElidedLine m_line;
    // The width sizeHint measured, and the font it measured in.
    mutable int m_hintWidth = -1;
    mutable QFont m_hintFont;
};

// A one-line label cut at its tail, in font and colour, its full text as its
// accessible name.
ElidedLabel *makeElidedLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent);

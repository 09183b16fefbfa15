#pragma once

#include "ui/LabelButton.h"
#include "ui/PlainLabel.h"
#include "ui/RoundedBox.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

class QDialog;
class QHBoxLayout;
class QLabel;

// Small building blocks shared by the review desk, its sheets and the copy
// history.
namespace ReviewWidgets {

// A word-wrapping plain-text label that remembers its height for the last
// widths asked: laying out a long list asks again and again, and measuring
// wrapped text is costly. Its text changes through setWrappedText.
class WrapLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WrapLabel)

public:
    explicit WrapLabel(QWidget *parent = nullptr);

    void setWrappedText(const QString &text);
    int heightForWidth(int width) const override;
    // Measured at one width (a wrapped label takes its height from its
    // width): as wide as 80 average characters, at least one character wide.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    static constexpr int kRemembered = 3;
    mutable int m_widths[kRemembered] = {-1, -1, -1};
    mutable int m_heights[kRemembered] = {0, 0, 0};
    mutable int m_next = 0;

    void forget();
};

// A word-wrapping label as makeLabel() makes it, remembering its heights.
WrapLabel *wrapLabel(const QString &text, qreal points, QFont::Weight weight, const QColor &color, QWidget *parent);

// A circle filled with a colour (or a top-leading to bottom-trailing
// gradient) with one character in white over it.
class InitialCircle final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InitialCircle)

public:
    InitialCircle(QString text, int side, qreal textPoints, QColor from, QColor to, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    qreal m_textPoints;
    QColor m_from;
    QColor m_to;
};

// The look without padding: a label button as large as its text.
LabelButton::Look unpadded(LabelButton::Look look);

// Gives the button the look unless it has it already: a new look lays the
// button out again, and the desk's bars refresh often.
void restyle(LabelButton *button, const LabelButton::Look &look);

// The sheet's header row: the title (15 pt bold), the subtitle (11 pt, muted),
// a flexible space and the round close button (which rejects the sheet).
QHBoxLayout *sheetHeader(QDialog *sheet, const QString &title, QLabel *subtitle, const QString &closeId);

} // namespace ReviewWidgets

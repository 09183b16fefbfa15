#pragma once

#include "ui/RoundedBox.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <optional>

class QDialog;
class QHBoxLayout;
class QLabel;

// Small building blocks shared by the review desk, its sheets and the copy
// history.
namespace ReviewWidgets {

// The fixed colours of these screens beyond the palette.
QColor pickedCardFill();  // #F6FBF8
QColor textBoxFill();     // #F7F7F9
QColor greyButtonFill();  // #F2F2F7
QColor deskBarFill();     // #FDFDFD
// Black at the opacity (0...1).
QColor blackAt(qreal opacity);

// A plain-text label in the design font, with an identifier when given.
QLabel *label(const QString &text, qreal points, QFont::Weight weight, const QColor &color, QWidget *parent,
              const QString &id = QString());

// How a button looks: text colour, fill, corner radius, optional outline
// (black at an opacity), padding; a disabled button shows disabledFill.
struct ButtonLook
{
    QColor text;
    QColor fill = Qt::transparent;
    qreal radius = 9;
    std::optional<qreal> outlineOpacity;
    int hPadding = 0;
    int vPadding = 0;
    std::optional<QColor> disabledFill;
    std::optional<QColor> disabledText;
};

// A filled look: text on fill, no outline.
ButtonLook solidLook(const QColor &text, const QColor &fill, qreal radius = 9);

// A flat push button that paints its look itself: no style sheet to parse
// per button. With eliding on, a text wider than the button ends in "…" and
// the button may be narrower than its text.
class LookButton final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LookButton)

public:
    LookButton(const QString &text, const ButtonLook &look, QWidget *parent = nullptr);

    void setLook(const ButtonLook &look);
    const ButtonLook &look() const { return m_look; }
    void setEliding(bool eliding);
    bool eliding() const { return m_eliding; }
    // The text as painted at the button's width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int frameWidth() const;

    ButtonLook m_look;
    bool m_eliding = false;
    // The size hint of the text and font it was measured for.
    mutable QString m_hintText;
    mutable QFont m_hintFont;
    mutable QSize m_hint;
};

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

// A word-wrapping label as label() makes it, remembering its heights.
WrapLabel *wrapLabel(const QString &text, qreal points, QFont::Weight weight, const QColor &color, QWidget *parent);

// A flat push button with the look and its identifier (a LookButton).
QPushButton *button(const QString &text, const QString &id, const QFont &font, const ButtonLook &look,
                    QWidget *parent);
// Gives the button a new look (repainted only when it changes).
void setLook(QPushButton *button, const ButtonLook &look);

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

// Makes the dialog a white window-modal sheet of the width.
void prepareSheet(QDialog *sheet, const QString &id, const QString &title, int width);
// The sheet's header row: the title (15 pt bold), the subtitle (11 pt, muted),
// a flexible space and the round close button (which rejects the sheet).
QHBoxLayout *sheetHeader(QDialog *sheet, const QString &title, QLabel *subtitle, const QString &closeId);

// A thin horizontal line in black at the opacity.
QWidget *divider(qreal opacity, QWidget *parent);

} // namespace ReviewWidgets

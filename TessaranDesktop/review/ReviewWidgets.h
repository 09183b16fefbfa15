#pragma once

#include "ui/LabelButton.h"
#include "ui/PlainLabel.h"
#include "ui/RoundedBox.h"
#include "ui/WrappedLabel.h"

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

// The review cards' wrapped label: the kit's, whose widths are each laid out
// once (a long list asks for the same heights again and again); its text
// changes through setWrappedText as through setText.
class WrapLabel final : public WrappedLabel
{
public:
    using WrappedLabel::WrappedLabel;

    void setWrappedText(const QString &text) { setText(text); }
};

// A WrapLabel at a design size, weight and colour.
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

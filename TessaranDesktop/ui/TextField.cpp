/*
 * Puts a QLineEdit on a painted rounded face. The line edit's own frame and background are turned
 * off, so paintEvent can draw the card first and let the base class draw text, selection and
 * cursor over it.
 */
#include "ui/TextField.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PickerFace.h"
#include "ui/WidgetPaint.h"

#include <QPainter>

TextField::TextField(qreal pointSize, QWidget *parent)
    : QLineEdit(parent)
{
    setFont(designFont(pointSize));
    setFrame(false);
    setTextMargins(hPadding, vPadding, hPadding, vPadding);
    QPalette palette = this->palette();
    // An opaque base would cover the card painted beneath the text.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, DSColor::ink());
    palette.setColor(QPalette::PlaceholderText, DSColor::inkFaint());
    setPalette(palette);
}

QSize TextField::sizeHint() const
{
    const QSize line = QLineEdit::sizeHint();
    // Sets a floor under the style's height: a font 16 high needs at least 16 + 2 * 5 + 2 = 28.
    return QSize(line.width(), std::max(line.height(), fontMetrics().height() + 2 * vPadding + 2));
}

QSize TextField::minimumSizeHint() const
{
    const QSize line = QLineEdit::minimumSizeHint();
    return QSize(line.width(), sizeHint().height());
}

void TextField::paintEvent(QPaintEvent *event)
{
    {
        // The inner block ends this painter before QLineEdit opens its own on the same widget, as
        // only one may be active at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool focused = hasFocus();
        WidgetPaint::paintCard(painter, QRectF(rect()), radius, isEnabled() ? DSColor::white() : DSColor::field(),
                               focused ? DSColor::brand() : PickerFace::outline(), focused ? 1.5 : 1.0);
    }
    QLineEdit::paintEvent(event);
}

void TextField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // The outline's colour and width depend on the focus, so the whole face is repainted.
    update();
}

void TextField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    update();
}

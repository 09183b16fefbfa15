#include "review/ReviewWidgets.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PlainLabel.h"
#include "ui/RoundCloseButton.h"
#include "ui/Sheet.h"
#include "ui/WidgetPaint.h"

#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace ReviewWidgets {

WrapLabel::WrapLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void WrapLabel::setWrappedText(const QString &text)
{
    if (text == this->text())
        return;
    forget();
    setText(text);
}

int WrapLabel::heightForWidth(int width) const
{
    for (int i = 0; i < kRemembered; ++i) {
        if (m_widths[i] == width)
            return m_heights[i];
    }
    const int height = QLabel::heightForWidth(width);
    m_widths[m_next] = width;
    m_heights[m_next] = height;
    m_next = (m_next + 1) % kRemembered;
    return height;
}

QSize WrapLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int frame = 2 * frameWidth() + margins.left() + margins.right();
    const int width = std::min(fontMetrics().averageCharWidth() * 80 + frame, maximumWidth());
    return QSize(width, heightForWidth(width));
}

QSize WrapLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const QFontMetrics metrics = fontMetrics();
    return QSize(metrics.horizontalAdvance(QChar(0x5B57)) + 2 * frameWidth() + margins.left() + margins.right(),
                 std::min(metrics.lineSpacing() + 2 * frameWidth() + margins.top() + margins.bottom(), maximumHeight()));
}

void WrapLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        forget();
    QLabel::changeEvent(event);
}

void WrapLabel::forget()
{
    std::fill(std::begin(m_widths), std::end(m_widths), -1);
}

WrapLabel *wrapLabel(const QString &text, qreal points, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *l = new WrapLabel(parent);
    l->setFont(designFont(points, weight));
    setTextColor(l, color);
    l->setWrappedText(text);
    return l;
}

InitialCircle::InitialCircle(QString text, int side, qreal textPoints, QColor from, QColor to, QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_textPoints(textPoints)
    , m_from(std::move(from))
    , m_to(std::move(to))
{
    setFixedSize(side, side);
}

void InitialCircle::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    update();
}

void InitialCircle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
    gradient.setColorAt(0, m_from);
    gradient.setColorAt(1, m_to);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(QRectF(rect()));
    p.setPen(DSColor::white());
    p.setFont(designFont(m_textPoints, QFont::Bold));
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

LabelButton::Look unpadded(LabelButton::Look look)
{
    look.hPadding = 0;
    look.vPadding = 0;
    return look;
}

void restyle(LabelButton *button, const LabelButton::Look &look)
{
    const LabelButton::Look &now = button->look();
    if (now.fill == look.fill && now.text == look.text && now.border == look.border && now.pointSize == look.pointSize
        && now.weight == look.weight && now.hPadding == look.hPadding && now.vPadding == look.vPadding
        && now.radius == look.radius && now.dimWhenDisabled == look.dimWhenDisabled
        && now.textAlignment == look.textAlignment)
        return;
    button->setLook(look);
}

QHBoxLayout *sheetHeader(QDialog *sheet, const QString &title, QLabel *subtitle, const QString &closeId)
{
    auto *header = new QHBoxLayout();
    header->setContentsMargins(20, 16, 20, 0);
    header->setSpacing(9);
    header->addWidget(makeLabel(title, 15, QFont::Bold, DSColor::ink(), sheet));
    header->addWidget(subtitle);
    header->addStretch(1);
    QAbstractButton *close = roundCloseButton(closeId, sheet);
    QObject::connect(close, &QAbstractButton::clicked, sheet, &QDialog::reject);
    header->addWidget(close);
    return header;
}

} // namespace ReviewWidgets

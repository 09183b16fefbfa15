#include "review/ReviewWidgets.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PlainLabel.h"
#include "ui/RoundCloseButton.h"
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

QColor pickedCardFill()
{
    return QColor(246, 251, 248);
}

QColor textBoxFill()
{
    return QColor(247, 247, 249);
}

QColor greyButtonFill()
{
    return QColor(242, 242, 247);
}

QColor deskBarFill()
{
    return QColor(253, 253, 253);
}

QColor blackAt(qreal opacity)
{
    QColor color(0, 0, 0);
    color.setAlphaF(float(opacity));
    return color;
}

QLabel *label(const QString &text, qreal points, QFont::Weight weight, const QColor &color, QWidget *parent,
              const QString &id)
{
    QLabel *l = makePlainLabel(text, designFont(points, weight), color, parent);
    if (!id.isEmpty())
        l->setObjectName(id);
    return l;
}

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

namespace {

bool sameLook(const ButtonLook &a, const ButtonLook &b)
{
    return a.text == b.text && a.fill == b.fill && a.radius == b.radius && a.outlineOpacity == b.outlineOpacity
        && a.hPadding == b.hPadding && a.vPadding == b.vPadding && a.disabledFill == b.disabledFill
        && a.disabledText == b.disabledText;
}

} // namespace

ButtonLook solidLook(const QColor &text, const QColor &fill, qreal radius)
{
    ButtonLook look;
    look.text = text;
    look.fill = fill;
    look.radius = radius;
    return look;
}

LookButton::LookButton(const QString &text, const ButtonLook &look, QWidget *parent)
    : QPushButton(text, parent)
    , m_look(look)
{
    setFlat(true);
    setAttribute(Qt::WA_Hover, false);
}

void LookButton::setLook(const ButtonLook &look)
{
    if (sameLook(look, m_look))
        return;
    const bool resized = look.hPadding != m_look.hPadding || look.vPadding != m_look.vPadding
        || look.outlineOpacity.has_value() != m_look.outlineOpacity.has_value();
    m_look = look;
    if (resized) {
        m_hint = QSize();
        updateGeometry();
    }
    update();
}

void LookButton::setEliding(bool eliding)
{
    if (eliding == m_eliding)
        return;
    m_eliding = eliding;
    // A push button never shrinks below its text unless its policy lets it.
    setSizePolicy(eliding ? QSizePolicy::Preferred : QSizePolicy::Minimum, sizePolicy().verticalPolicy());
    updateGeometry();
    update();
}

int LookButton::frameWidth() const
{
    return m_look.outlineOpacity ? 1 : 0;
}

QSize LookButton::sizeHint() const
{
    const QString shown = QPushButton::text();
    const QFont &current = font();
    if (m_hint.isValid() && m_hintText == shown && m_hintFont == current)
        return m_hint;
    const QFontMetrics metrics(current);
    const QSize text = metrics.size(Qt::TextShowMnemonic, shown);
    const int frame = frameWidth();
    m_hintText = shown;
    m_hintFont = current;
    m_hint = QSize(text.width() + 2 * (m_look.hPadding + frame),
                   std::max(text.height(), metrics.height()) + 2 * (m_look.vPadding + frame));
    return m_hint;
}

QSize LookButton::minimumSizeHint() const
{
    if (!m_eliding)
        return sizeHint();
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(QChar(0x2026)) + 2 * (m_look.hPadding + frameWidth()), sizeHint().height());
}

QString LookButton::shownText() const
{
    const QString full = text();
    if (!m_eliding)
        return full;
    const int available = width() - 2 * (m_look.hPadding + frameWidth());
    return fontMetrics().elidedText(full, Qt::ElideRight, std::max(available, 0), Qt::TextShowMnemonic);
}

void LookButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const QColor fill = enabled ? m_look.fill : m_look.disabledFill.value_or(m_look.fill);
    const QColor ink = enabled ? m_look.text : m_look.disabledText.value_or(m_look.text);
    const QRectF box = QRectF(rect());
    if (m_look.outlineOpacity) {
        WidgetPaint::paintCard(painter, box, m_look.radius, fill, blackAt(*m_look.outlineOpacity), 1);
    } else if (fill.alpha() > 0) {
        WidgetPaint::paintCard(painter, box, m_look.radius, fill);
    }
    const int inset = m_look.hPadding + frameWidth();
    const QRect textRect = rect().adjusted(inset, 0, -inset, 0);
    painter.setFont(font());
    painter.setPen(ink);
    const QString shown = shownText();
    const int flags = Qt::TextShowMnemonic | Qt::AlignVCenter
        | (m_eliding && shown != text() ? Qt::AlignLeft : Qt::AlignHCenter);
    painter.drawText(textRect, flags, shown);
}

QPushButton *button(const QString &text, const QString &id, const QFont &font, const ButtonLook &look,
                    QWidget *parent)
{
    auto *b = new LookButton(text, look, parent);
    b->setObjectName(id);
    b->setFont(font);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

void setLook(QPushButton *button, const ButtonLook &look)
{
    if (auto *painted = qobject_cast<LookButton *>(button))
        painted->setLook(look);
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
    p.setPen(Qt::white);
    p.setFont(designFont(m_textPoints, QFont::Bold));
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

void prepareSheet(QDialog *sheet, const QString &id, const QString &title, int width)
{
    sheet->setObjectName(id);
    sheet->setWindowTitle(title);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedWidth(width);
    sheet->setAutoFillBackground(true);
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, DSColor::white());
    sheet->setPalette(palette);
}

QHBoxLayout *sheetHeader(QDialog *sheet, const QString &title, QLabel *subtitle, const QString &closeId)
{
    auto *header = new QHBoxLayout();
    header->setContentsMargins(20, 16, 20, 0);
    header->setSpacing(9);
    header->addWidget(label(title, 15, QFont::Bold, DSColor::ink(), sheet));
    header->addWidget(subtitle);
    header->addStretch(1);
    QAbstractButton *close = roundCloseButton(closeId, sheet);
    QObject::connect(close, &QAbstractButton::clicked, sheet, &QDialog::reject);
    header->addWidget(close);
    return header;
}

QWidget *divider(qreal opacity, QWidget *parent)
{
    auto *line = new RoundedBox(blackAt(0.1 * opacity + 0.0), 0, parent);
    line->setFixedHeight(1);
    return line;
}

} // namespace ReviewWidgets

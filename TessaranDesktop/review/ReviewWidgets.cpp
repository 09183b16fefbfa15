#include "review/ReviewWidgets.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/PlainLabel.h"
#include "client/WidgetPaint.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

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

namespace {

QString rgba(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

QString styleOf(const ButtonLook &look)
{
    const QString border = look.outlineOpacity ? QStringLiteral("1px solid ") + rgba(blackAt(*look.outlineOpacity))
                                               : QStringLiteral("none");
    QString sheet = QStringLiteral("QPushButton { color: %1; background: %2; border: %3; border-radius: %4px; "
                                   "padding: %5px %6px; }")
                        .arg(rgba(look.text), rgba(look.fill), border)
                        .arg(look.radius)
                        .arg(look.vPadding)
                        .arg(look.hPadding);
    if (look.disabledFill || look.disabledText) {
        sheet += QStringLiteral(" QPushButton:disabled { color: %1; background: %2; }")
                     .arg(rgba(look.disabledText.value_or(look.text)), rgba(look.disabledFill.value_or(look.fill)));
    }
    return sheet;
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

QPushButton *button(const QString &text, const QString &id, const QFont &font, const ButtonLook &look,
                    QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(id);
    b->setFlat(true);
    b->setFont(font);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    setLook(b, look);
    return b;
}

void setLook(QPushButton *button, const ButtonLook &look)
{
    const QString sheet = styleOf(look);
    if (button->styleSheet() != sheet)
        button->setStyleSheet(sheet);
}

RoundedBox::RoundedBox(QColor fill, qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_fill(std::move(fill))
    , m_radius(radius)
{
}

void RoundedBox::setFill(const QColor &fill)
{
    if (m_fill == fill)
        return;
    m_fill = fill;
    update();
}

void RoundedBox::setOutline(std::optional<QColor> color, qreal width)
{
    if (m_outline == color && m_outlineWidth == width)
        return;
    m_outline = std::move(color);
    m_outlineWidth = width;
    update();
}

void RoundedBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    WidgetPaint::paintCard(p, QRectF(rect()), m_radius, m_fill, m_outline, m_outlineWidth);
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
    auto *close = button(QStringLiteral("✕"), closeId, designFont(10, QFont::Bold),
                         solidLook(DSColor::inkMuted(), DSColor::hairline(), 12.5), sheet);
    close->setFixedSize(25, 25);
    close->setAccessibleName(QStringLiteral("关闭"));
    QObject::connect(close, &QPushButton::clicked, sheet, &QDialog::reject);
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

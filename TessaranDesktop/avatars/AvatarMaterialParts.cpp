/*
 * Builds and paints the small shared widgets of a materials sheet: text labels, loading and error
 * cards, a dashed add card, a delete confirmation, a voice chip and a button with a dot. The free
 * functions assemble ready-made widgets, while the classes combine laid-out labels or their own
 * painting with button or overlay behaviour. Results go to the owner as signals; the error card is
 * the exception, since it starts the store's reload itself. The self-painted buttons have no
 * layout, so the offsets in each paintEvent must add up to the width its sizeHint asks for.
 */
#include "avatars/AvatarMaterialParts.h"

#include "avatars/MaterialStoreParts.h"
#include "avatars/PlayTriangle.h"
#include "client/Spawn.h"
#include "client/DSColor.h"
#include "ui/ElidedLabel.h"
#include "client/DesignFont.h"
#include "ui/Buttons.h"
#include "ui/NoticeBand.h"
#include "ui/PlainLabel.h"
#include "ui/RoundedBox.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

QLabel *materialText(const QString &text, qreal pointSize, QFont::Weight weight, const QColor &color, bool wrap,
                     QWidget *parent)
{
    if (!wrap)
        return makePlainLabel(text, designFont(pointSize, weight), color, parent);
    WrappedLabel *label = makeWrappedLabel(text, designFont(pointSize, weight), color, parent);
    // The Minimum vertical policy makes the hinted height a floor, so a crowded layout can't
    // squeeze the wrapped text below it.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

ElidedLabel *elidedText(const QString &text, qreal pointSize, QFont::Weight weight, const QColor &color,
                        QWidget *parent)
{
    return makeElidedLabel(text, designFont(pointSize, weight), color, parent);
}

QWidget *materialLoadingCard(const QString &identifier, const QString &label, QSize thumb, QWidget *parent)
{
    auto *card = new RoundedBox(DSColor::field(), 11, parent);
    card->setObjectName(identifier);
    card->setAccessibleName(label);
    // Each block is a child of the card and goes with it; the fixed size keeps the layout from
    // stretching the placeholder shapes.
    auto block = [card](QSize size, qreal radius) {
        auto *box = new RoundedBox(DSColor::well(), radius, card);
        box->setFixedSize(size);
        return box;
    };
    auto *items = new QHBoxLayout(card);
    items->setContentsMargins(12, 10, 12, 10);
    items->setSpacing(11);
    items->addWidget(block(thumb, 8));
    auto *bars = new QVBoxLayout();
    bars->setSpacing(6);
    bars->addWidget(block(QSize(120, 9), 4));
    bars->addWidget(block(QSize(190, 8), 4));
    items->addLayout(bars);
    // Takes the spare width, so the blocks stay at the left in a wide card.
    items->addStretch(1);
    return card;
}

QWidget *materialErrorCard(const QString &identifier, const QString &title, const QString &text,
                           AvatarMaterialStore *store, QWidget *parent)
{
    NoticeBand::Style style = NoticeBand::Style::inCard();
    style.ink = DSColor::inkTertiary();
    auto *card = new NoticeBand(NoticeBand::Kind::failure, identifier, style, parent);
    card->setHeading(title);
    card->headingLabel()->setObjectName(identifier + QStringLiteral(".title"));
    // A message equal to the title would show the same words twice. In that case no ".msg" label
    // is named, so a lookup for it must allow for none.
    if (text != title) {
        card->setText(text);
        QLabel *message = card->textLabel();
        message->setObjectName(identifier + QStringLiteral(".msg"));
        message->setAccessibleDescription(text);
    }
    LabelButton::Look retryLook = Buttons::danger({11, QFont::Bold, 16, 0, 7});
    retryLook.fill = DSColor::danger();
    retryLook.text = DSColor::white();
    LabelButton *button = Buttons::make(QStringLiteral("重试"), retryLook, identifier + QStringLiteral(".retry"), card);
    button->setFixedHeight(28);
    // The store is also the context object of the connection: Qt drops the connection when the
    // store is destroyed, so the captured raw pointer is not used after that. With a null store
    // the button is still shown, but no reload is connected to it.
    if (store) {
        QObject::connect(button, &QAbstractButton::clicked, store,
                         [store] { spawn(store->reload(), "MaterialErrorCard.retry"); });
    }
    card->addControl(button);
    return card;
}

DashedAddCard::DashedAddCard(const QString &title, const QString &caption, bool dimmed, QWidget *parent)
    : KitButton(parent)
    , m_dimmed(dimmed)
{
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);
    m_plus = makeLabel(QStringLiteral("+"), 14, QFont::Bold, dimmed ? DSColor::inkFaint() : DSColor::brand(),
                       this);
    row->addWidget(m_plus);
    auto *column = new QVBoxLayout();
    column->setSpacing(2);
    m_title = materialText(title, 11.5, QFont::DemiBold, dimmed ? DSColor::inkFaint() : DSColor::brandDeep(), true, this);
    m_caption = materialText(caption, 10, QFont::Normal, DSColor::inkMuted(), true, this);
    column->addWidget(m_title);
    column->addWidget(m_caption);
    row->addLayout(column, 1);
    // The labels cover much of the card; letting mouse events through them makes a press on the
    // text reach the button itself.
    for (QLabel *label : {m_plus, m_title, m_caption})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setMinimumHeight(52);
}

QString DashedAddCard::caption() const
{
    return m_caption->text();
}

// The height follows the layout but never drops under 52, the same floor as the minimum height and
// heightForWidth().
QSize DashedAddCard::sizeHint() const
{
    return QSize(300, qMax(52, layout()->sizeHint().height()));
}

QSize DashedAddCard::minimumSizeHint() const
{
    return QSize(120, 52);
}

// The height the layout needs once the texts wrap at this width. A need of 70 gives 70; a need of
// 40, or the -1 of a layout without height for width, gives 52.
int DashedAddCard::heightForWidth(int width) const
{
    return qMax(52, layout()->heightForWidth(width));
}

// Fixes the height to what the wrapped texts need at the new width. Setting it causes another
// resize, but the wanted height depends on the width alone, so the second pass finds it already
// met and stops.
void DashedAddCard::resizeEvent(QResizeEvent *event)
{
    KitButton::resizeEvent(event);
    const int want = heightForWidth(width());
    if (want != height())
        setFixedHeight(want);
}

void DashedAddCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_dimmed ? DSColor::hairline() : DSColor::brandOutline(), 1.5);
    // Dash lengths count in pen widths, so dividing by 1.5 gives dashes of 4 and gaps of 3 units
    // before the pen's caps.
    pen.setDashPattern({4 / 1.5, 3 / 1.5});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The inset is half the pen's width, which keeps the whole stroke inside the widget instead of
    // clipping its outer half.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 11, 11);
}

// Builds the card with empty texts, which present() fills in, so one overlay can serve many
// questions.
MaterialDeleteConfirm::MaterialDeleteConfirm(const QString &identifier, int cardWidth, QWidget *host)
    : DimmedOverlay(host)
{
    setObjectName(identifier);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new OverlayCard(identifier + QStringLiteral(".card"), cardWidth, 0.18, this);
    outer->addWidget(card, 0, Qt::AlignCenter);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(4);
    m_title = materialText(QString(), 12, QFont::Bold, DSColor::ink(), true, card);
    m_title->setObjectName(identifier + QStringLiteral(".title"));
    m_body = materialText(QString(), 10.5, QFont::Normal, DSColor::inkTertiary(), true, card);
    m_body->setObjectName(identifier + QStringLiteral(".body"));
    column->addWidget(m_title);
    column->addWidget(m_body);
    column->addSpacing(5);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(7);
    buttons->addStretch(1);
    const Buttons::Size size{10.5, QFont::DemiBold, 12, 0, 7};
    LabelButton *cancel = Buttons::make(QStringLiteral("再想想"), Buttons::outlined(size),
                                        identifier + QStringLiteral(".cancel"), card);
    cancel->setFixedHeight(28);
    LabelButton::Look confirmLook = Buttons::danger({10.5, QFont::Bold, 12, 0, 7});
    confirmLook.fill = DSColor::danger();
    confirmLook.text = DSColor::white();
    LabelButton *confirm = Buttons::make(QStringLiteral("确认删除"), confirmLook, identifier + QStringLiteral(".confirm"), card);
    confirm->setFixedHeight(28);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    // Deleting is never one key away: the focus starts on "再想想".
    setDefaultButton(cancel);
    // Both buttons hand their signal to answer() as a callback rather than emitting it directly,
    // as Escape does.
    connect(cancel, &QAbstractButton::clicked, this, [this] { answer([this] { Q_EMIT cancelled(); }); });
    connect(confirm, &QAbstractButton::clicked, this, [this] { answer([this] { Q_EMIT confirmed(); }); });
}

// An empty title hides the layer and leaves the last texts in the labels. m_wanted changes nowhere
// else, so after cancelled() or confirmed() the owner has to call this with an empty title before
// isPresent() turns false.
void MaterialDeleteConfirm::present(const QString &title, const QString &body)
{
    m_wanted = !title.isEmpty();
    if (m_wanted) {
        m_title->setText(title);
        m_body->setText(body);
        setQuestion(title, body);
    }
    setPresent(m_wanted);
}

namespace {

// Shared by sizeHint() and paintEvent(), so the text is measured in the font it is drawn in.
QFont chipFont()
{
    return designFont(10.5);
}

} // namespace

// The default and playing states are set only here; showing another state takes a new chip.
VoiceChip::VoiceChip(const QString &text, bool isDefault, bool playing, QWidget *parent)
    : KitButton(parent)
    , m_default(isDefault)
    , m_playing(playing)
{
    setText(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
    // The playing state is otherwise only painted, so the description passes it to assistive
    // tools.
    setAccessibleDescription(playing ? QStringLiteral("播放中") : QStringLiteral("待播"));
}

QSize VoiceChip::sizeHint() const
{
    // Left margin 9, mark 6, gap 5, text, right margin 9. A text 40.3 wide rounds up to 41 and
    // gives 70; paintEvent() takes 29 off again and has 41 to draw in.
    const int textWidth = qCeil(QFontMetricsF(chipFont()).horizontalAdvance(text()));
    return QSize(9 + 6 + 5 + textWidth + 9, 22);
}

void VoiceChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(DSColor::Opacity::unavailable);
    const QRectF box(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_default ? DSColor::brandTint() : DSColor::field());
    // A radius of half the height rounds the ends fully: 11 at the hinted height of 22.
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const QColor mark = m_default ? DSColor::brand() : DSColor::inkMuted();
    const QRectF icon(9, (box.height() - 8) / 2, 6, 8);
    if (m_playing) {
        painter.setBrush(mark);
        // Two bars 2 wide with a gap of 2 fill the same 6 by 8 box as the play triangle, so the
        // text starts at 20 in both states.
        painter.drawRect(QRectF(icon.x(), icon.y(), 2, 8));
        painter.drawRect(QRectF(icon.x() + 4, icon.y(), 2, 8));
    } else {
        PlayTriangle::paint(painter, icon, mark);
    }
    painter.setFont(chipFont());
    painter.setPen(m_default ? DSColor::brandDeep() : DSColor::inkTertiary());
    painter.drawText(QRectF(20, 0, box.width() - 29, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

DotButton::DotButton(QWidget *parent)
    : KitButton(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The colours are unset until the first call, so it belongs before the button is shown. A new text
// changes the hinted width, hence updateGeometry(); update() repaints even when only the colours
// differ.
void DotButton::setLook(const QString &text, const QColor &dot, const QColor &textColor, const QColor &outline)
{
    setText(text);
    m_dot = dot;
    m_text = textColor;
    m_outline = outline;
    updateGeometry();
    update();
}

QSize DotButton::sizeHint() const
{
    // Must use the same font as paintEvent(). The parts around the text add up to 44, so a text 50
    // wide gives 94, and painting starts it at 29 (15 + 8 + 6) with 50 left.
    const int textWidth = qCeil(QFontMetricsF(designFont(12, QFont::DemiBold)).horizontalAdvance(text()));
    return QSize(15 + 8 + 6 + textWidth + 15, 32);
}

void DotButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    WidgetPaint::strokeRoundedRect(painter, QRectF(rect()), 9, m_outline, 1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_dot);
    // Dividing by 2.0 keeps the dot centred at odd heights too; at 32 its top is at 12.
    painter.drawEllipse(QRectF(15, (height() - 8) / 2.0, 8, 8));
    painter.setFont(designFont(12, QFont::DemiBold));
    painter.setPen(m_text);
    painter.drawText(QRectF(29, 0, width() - 44, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

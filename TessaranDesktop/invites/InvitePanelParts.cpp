/*
 * Shows a QR code or its placeholder, one pending row with three actions, and the question asked
 * before a code in use is replaced. These widgets do not touch the store: data comes in through
 * setters, and clicks go out as signals that the panel turns into store calls. The panel repeats
 * the setters as it renders, so the box and the row first compare with what they already show. The
 * row's object names follow its position and are set apart from its data.
 */
#include "invites/InvitePanelParts.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "ui/PlainLabel.h"
#include "client/Texts.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// What resending a code in use does, under the confirm's title.
const QString kResendWarning = QStringLiteral(
    "这张码正在使用中(出镜人已扫码)。重发会立刻作废旧码,出镜人这一轮活体 / 三张上半身照 / "
    "录音的进行中进度会被掐断,得拿新码从头再来一遍。");

// The text kind flush with its title, in a row's tint.
LabelButton::Look flushText(const QColor &tint, qreal pointSize, QFont::Weight weight)
{
    LabelButton::Look look = Buttons::text(tint, pointSize, weight);
    // Without side padding the title starts at the button's edge, so the gap between actions is
    // just the row's spacing of 9.
    look.hPadding = 0;
    return look;
}

} // namespace

InviteQRBox::InviteQRBox(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(side, side);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Visible from the start, in line with m_scaled, which stays null until setImage brings a
    // picture.
    m_placeholder = makePlainLabel(QStringLiteral("▦\n上面生成新码\n或点某人的「看码」"), designFont(10.5), DSColor::inkFaint(),
                                   this);
    m_placeholder->setObjectName(QStringLiteral("invite.qr.placeholder"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_placeholder, 0, Qt::AlignCenter);
}

void InviteQRBox::setImage(const QImage &image)
{
    // Copies of a QImage share their cache key until one is changed, so the copy handed over at
    // each render is recognised without comparing pixels and is not scaled again.
    if (!image.isNull() && image.cacheKey() == m_sourceKey)
        return;
    m_sourceKey = image.isNull() ? 0 : image.cacheKey();
    if (image.isNull()) {
        // Already empty: nothing to clear and no repaint needed.
        if (m_scaled.isNull())
            return;
        m_scaled = QImage();
    } else {
        // Nearest neighbour: the modules stay sharp.
        m_scaled = image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    // Follows the scaled copy, the same test paintEvent uses, so label and picture do not show
    // together.
    m_placeholder->setVisible(m_scaled.isNull());
    update();
}

void InviteQRBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    // Paints only the empty card; the placeholder is a child widget and draws itself over it.
    if (m_scaled.isNull()) {
        WidgetPaint::paintCard(painter, box, 11, DSColor::control(), DSColor::stroke());
        return;
    }
    QPainterPath clip;
    clip.addRoundedRect(box, 11, 11);
    painter.setClipPath(clip);
    // Lies under the picture, so transparent parts of it, if there are some, read as white.
    painter.fillRect(box, DSColor::white());
    painter.drawImage(QPointF(0, 0), m_scaled);
    // The clip rounds the picture's corners but would also cut into a border drawn along the same
    // curve, so it is lifted before the outline.
    painter.setClipping(false);
    WidgetPaint::strokeRoundedRect(painter, box, 11, DSColor::stroke());
}

InviteRowView::InviteRowView(const InviteItem &item, QWidget *parent)
    : RoundedBox(DSColor::field(), 9, parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(9);

    auto *title = bareColumn(nullptr, 2);
    m_name = makePlainLabel(QString(), designFont(12, QFont::DemiBold), DSColor::ink(), this);
    // One line: a long name is cut.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_name->setMinimumWidth(0);
    m_state = makeWrappedLabel(QString(), designFont(10.5), DSColor::inkMuted(), this);
    title->addWidget(m_name);
    title->addWidget(m_state);
    // The texts take what the buttons leave over, and the state text wraps within that width. This
    // is why a row's height depends on its width.
    row->addLayout(title, 1);

    const LabelButton::Look action = flushText(DSColor::inkSecondary(), 11, QFont::DemiBold);
    // The buttons get no object names here; setPosition names them once the row has a place in the
    // list.
    m_qr = Buttons::make(QStringLiteral("看码"), action, QString(), this);
    m_qr->setToolTip(QStringLiteral("再看一次这张码的二维码 · 还是同一张码,不影响出镜人已有的进度"));
    m_link = Buttons::make(QStringLiteral("复制链接"), action, QString(), this);
    m_link->setToolTip(QStringLiteral("再复制一次这张码的邀请链接 · 还是同一张码,不影响出镜人已有的进度"));
    m_resend = Buttons::make(QStringLiteral("重发"), flushText(DSColor::brand(), 11, QFont::DemiBold), QString(), this);
    m_resend->setToolTip(QStringLiteral("作废这张码、换一张新的 · 出镜人进行中的进度会被掐断"));
    row->addWidget(m_qr);
    row->addWidget(m_link);
    row->addWidget(m_resend);

    // Each sends a copy: what answers may change the row.
    const auto send = [this](void (InviteRowView::*request)(const InviteItem &)) {
        const InviteItem item = m_item;
        // The three signals have the same signature, so one helper can raise whichever it is
        // given.
        Q_EMIT (this->*request)(item);
    };
    connect(m_qr, &QAbstractButton::clicked, this, [send]() { send(&InviteRowView::revealRequested); });
    connect(m_link, &QAbstractButton::clicked, this, [send]() { send(&InviteRowView::copyLinkRequested); });
    connect(m_resend, &QAbstractButton::clicked, this, [send]() { send(&InviteRowView::resendRequested); });
    // Comes last because it writes into the labels created above.
    setItem(item);
}

void InviteRowView::setItem(const InviteItem &item)
{
    // A new row holds a default item and blank labels. Without this test an item equal to the
    // default, such as the one the panel's measuring row is made with, would count as already
    // shown and its texts would never be set.
    const bool first = m_item.token.isEmpty() && m_name->text().isEmpty();
    if (!first && item == m_item)
        return;
    m_item = item;
    const QString name = item.displayName();
    m_name->setText(name);
    // The label may cut a long name, so the tooltip gives it in full. Qt takes tooltip text that
    // looks like markup for rich text, so the name is passed through plainToolTip.
    m_name->setToolTip(plainToolTip(name));
    // This text alone decides the row's height, which is why the panel keys its measured heights
    // by it; the colour has no part in that.
    m_state->setText(inviteStatusText(item));
    setTextColor(m_state, inviteStatusColor(item));
}

void InviteRowView::setPosition(int position)
{
    if (m_position == position)
        return;
    m_position = position;
    // A row on its way out (-1) gives up its names.
    const QString id = position < 0 ? QString() : QStringLiteral("invite.row.") + QString::number(position);
    // Position 3 gives the row "invite.row.3" and its label "invite.row.3.name"; at -1 the row's
    // own name is empty and the label becomes "invite.gone.name".
    const QString suffixBase = position < 0 ? QStringLiteral("invite.gone") : id;
    setObjectName(id);
    m_name->setObjectName(suffixBase + QStringLiteral(".name"));
    m_state->setObjectName(suffixBase + QStringLiteral(".state"));
    m_qr->setObjectName(suffixBase + QStringLiteral(".qr"));
    m_link->setObjectName(suffixBase + QStringLiteral(".link"));
    m_resend->setObjectName(suffixBase + QStringLiteral(".resend"));
}

void InviteRowView::setBusy(bool busy)
{
    // Both the flag and the button's real state must agree. isEnabled is also false under a
    // disabled parent, and then an idle row merely sets its looks again.
    if (m_busy == busy && m_qr->isEnabled() == !busy)
        return;
    m_busy = busy;
    // The colours are set along with the enabled state: busy greys all three, and idle gives the
    // resend action its brand tint back.
    m_qr->setLook(flushText(busy ? DSColor::inkFaint() : DSColor::inkSecondary(), 11, QFont::DemiBold));
    m_link->setLook(flushText(busy ? DSColor::inkFaint() : DSColor::inkSecondary(), 11, QFont::DemiBold));
    m_resend->setLook(flushText(busy ? DSColor::inkFaint() : DSColor::brand(), 11, QFont::DemiBold));
    for (LabelButton *button : {m_qr, m_link, m_resend})
        button->setEnabled(!busy);
}

InviteResendConfirm::InviteResendConfirm(QWidget *host)
    : DimmedOverlay(host)
{
    setObjectName(QStringLiteral("invite.resendConfirm.layer"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new OverlayCard(QStringLiteral("invite.resendConfirm"), 280, 0.22, this);
    outer->addWidget(card, 0, Qt::AlignCenter);

    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(9);
    m_title = makeWrappedLabel(QString(), designFont(13.5, QFont::Bold), DSColor::ink(), card);
    m_title->setObjectName(QStringLiteral("invite.resendConfirm.title"));
    layout->addWidget(m_title);
    auto *message = makeWrappedLabel(kResendWarning, designFont(12), DSColor::inkTertiary(), card);
    message->setObjectName(QStringLiteral("invite.resendConfirm.message"));
    layout->addWidget(message);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 3, 0, 0);
    buttons->setSpacing(8);
    // Takes up the free width, which pushes both buttons to the right.
    buttons->addStretch(1);
    LabelButton::Look cancelLook = Buttons::outlined();
    cancelLook.fill = DSColor::white();
    cancelLook.border = DSColor::strokeStrong();
    LabelButton *cancel = Buttons::make(QStringLiteral("再想想"), cancelLook, QStringLiteral("invite.resendConfirm.cancel"), card);
    // Escape gives the same answer as the button. Qt does not fire shortcuts of hidden widgets, so
    // the key stays free while the question is away.
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    LabelButton::Look okLook = Buttons::primary(Buttons::Size{12, QFont::Bold});
    okLook.fill = DSColor::danger();
    LabelButton *ok = Buttons::make(QStringLiteral("仍要重发"), okLook, QStringLiteral("invite.resendConfirm.ok"), card);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    // Voiding a code in use is never one key away: the focus starts on
    // "再想想".
    setDefaultButton(cancel);

    // The panel answers either signal by emptying its pending item, which comes back here as
    // present with nothing and takes the question away.
    connect(cancel, &QAbstractButton::clicked, this, [this] { answer([this] { Q_EMIT cancelled(); }); });
    connect(ok, &QAbstractButton::clicked, this, [this] { answer([this] { Q_EMIT confirmed(); }); });
}

void InviteResendConfirm::present(const std::optional<InviteItem> &item)
{
    // On closing, the title keeps its last text. On opening, title and question are set before
    // setPresent, so the overlay appears with the right name.
    if (item) {
        m_title->setText(QStringLiteral("重发") + item->displayName() + QStringLiteral("的邀请码?"));
        setQuestion(m_title->text(), kResendWarning);
    }
    setPresent(item.has_value());
}

QString InviteResendConfirm::title() const
{
    return m_title->text();
}

void InviteResendConfirm::backdropClicked()
{
    // A click beside the card counts as a no, with the same signal as the cancel button.
    Q_EMIT cancelled();
}

#include "client/DesignFont.h"
#include "client/PlainLabel.h"
#include "credits/RechargeView.h"

#include "client/ActivityIndicator.h"
#include "client/DSColor.h"
#include "client/WidgetPaint.h"
#include "credits/BalanceCenter.h"
#include "credits/PanelParts.h"
#include "credits/RechargeStore.h"
#include "credits/StatusSymbol.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Colours of the panel that the shared palette does not have.
QColor closeDiscColor()
{
    return QColor(0xF2, 0xF2, 0xF7);
}
QColor paymentBlockColor()
{
    return QColor(0xF7, 0xF7, 0xF9);
}
QColor qrBorderColor()
{
    return QColor(0xE5, 0xE5, 0xEA);
}
QColor bannerCaptionColor()
{
    return QColor(0x8A, 0x6D, 0x1B);
}

using PanelParts::blackAlpha;
using PanelParts::makeLabel;

// A rounded box filled with one colour behind its children.
class FilledBox : public QWidget
{
public:
    FilledBox(QColor fill, qreal radius, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_fill(std::move(fill))
        , m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        WidgetPaint::paintCard(painter, QRectF(rect()), m_radius, m_fill);
    }

private:
    QColor m_fill;
    qreal m_radius;
};

// A flat button that paints its own rounded background and border.
class FlatButton : public QPushButton
{
public:
    FlatButton(const QString &text, std::optional<QColor> fill, std::optional<QColor> border, qreal radius,
               QWidget *parent = nullptr)
        : QPushButton(text, parent)
        , m_fill(std::move(fill))
        , m_border(std::move(border))
        , m_radius(radius)
    {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
    }

    QColor textColor;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRectF r(rect());
        if (m_fill)
            WidgetPaint::paintCard(painter, r, m_radius, *m_fill, m_border);
        else if (m_border)
            WidgetPaint::strokeRoundedRect(painter, r, m_radius, *m_border);
        WidgetPaint::PainterStateGuard guard(painter);
        painter.setFont(font());
        painter.setPen(textColor);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    std::optional<QColor> m_fill;
    std::optional<QColor> m_border;
    qreal m_radius;
};

} // namespace

// One package card; the whole card is the tap target.
class RechargeView::PackageCard final : public QWidget
{
public:
    static constexpr int badgeLift = 8;

    PackageCard(int index, std::function<void(int)> onTap, QWidget *parent)
        : QWidget(parent)
        , m_index(index)
        , m_onTap(std::move(onTap))
    {
        const QString id = QStringLiteral("recharge.pkg.") + QString::number(index);
        setObjectName(id);
        setCursor(Qt::PointingHandCursor);
        setMinimumWidth(10);

        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 13 + badgeLift, 12, 13);
        column->setSpacing(0);
        column->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

        m_amount = makeLabel(QString(), 16, QFont::Bold, DSColor::ink(), this);
        m_unit = makeLabel(QString(), 10.5, QFont::Normal, DSColor::inkMuted(), this);
        m_price = makeLabel(QString(), 12.5, QFont::DemiBold, DSColor::inkSecondary(), this);
        m_price->setObjectName(id + QStringLiteral(".price"));
        m_anchor = makeLabel(QString(), 10, QFont::Normal, DSColor::inkTertiary(), this);
        m_anchor->setObjectName(id + QStringLiteral(".anchor"));
        m_anchorNote = makeLabel(QStringLiteral("按标准成片估算 · 文案另计 10 词元/篇 · 实际以逐笔计费为准"), 9, QFont::Normal,
                                 DSColor::inkMuted(), this);
        m_anchorNote->setObjectName(id + QStringLiteral(".anchorNote"));
        m_anchorNote->setWordWrap(true);
        // At most two lines; the room for both is always kept.
        m_anchorNote->setFixedHeight(QFontMetrics(m_anchorNote->font())
                                         .boundingRect(QRect(0, 0, 1000, 1000), Qt::TextWordWrap, QStringLiteral("字\n字"))
                                         .height()
                                     + 1);
        for (QLabel *label : {m_amount, m_unit, m_price, m_anchor, m_anchorNote}) {
            label->setAlignment(Qt::AlignHCenter);
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        column->addWidget(m_amount);
        column->addWidget(m_unit);
        column->addSpacing(7);
        column->addWidget(m_price);
        column->addSpacing(6);
        column->addWidget(m_anchor);
        column->addSpacing(2);
        column->addWidget(m_anchorNote);

        m_badge = makeLabel(QStringLiteral("矩阵日耗约 1–2 万"), 9.5, QFont::Bold, DSColor::white(), this);
        m_badge->setObjectName(id + QStringLiteral(".badge"));
        m_badge->setAccessibleDescription(m_badge->text());
        m_badge->setAlignment(Qt::AlignCenter);
        m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_badge->hide();
    }

    void setPackage(const TokenPackage &p, bool selected, bool badged)
    {
        m_amount->setText(formatTokenAmount(p.token));
        m_unit->setText(p.giftToken >= 1 ? QStringLiteral("词元 · 送 ") + formatTokenAmount(p.giftToken)
                                         : QStringLiteral("词元"));
        m_price->setText(QStringLiteral("¥ ") + yuanText(p.amountFen));
        m_price->setAccessibleDescription(packagePriceText(p));
        const QString yield = packageYieldText(p);
        m_anchor->setText(yield);
        m_anchor->setAccessibleDescription(yield);
        setSelected(selected);
        m_badge->setVisible(badged);
        placeBadge();
    }

    void setSelected(bool selected)
    {
        m_selected = selected;
        m_price->setFont(designFont(12.5, selected ? QFont::Bold : QFont::DemiBold));
        setTextColor(m_price, selected ? DSColor::brandDeep() : DSColor::inkSecondary());
        update();
    }

    bool isSelected() const { return m_selected; }

    // At least 118 high below the badge, more when the content needs it.
    QSize minimumSizeHint() const override
    {
        const QSize content = layout() ? layout()->minimumSize() : QSize();
        return QSize(10, std::max(118 + badgeLift, content.height()));
    }
    QSize sizeHint() const override { return minimumSizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRectF card = QRectF(rect()).adjusted(0, badgeLift, 0, 0);
        if (m_selected)
            WidgetPaint::paintCard(painter, card, 12, DSColor::brandWash(), DSColor::brand(), 2.0);
        else
            WidgetPaint::paintCard(painter, card, 12, DSColor::white(), blackAlpha(0.10), 1.0);
        if (m_badge->isVisible()) {
            WidgetPaint::PainterStateGuard guard(painter);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(DSColor::brand());
            const QRectF pill(m_badge->geometry());
            painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        }
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        placeBadge();
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap(m_index);
    }

private:
    void placeBadge()
    {
        const QSize text = m_badge->sizeHint();
        const int w = text.width() + 18;
        const int h = text.height() + 4;
        m_badge->setGeometry((width() - w) / 2, badgeLift - h / 2, w, h);
        m_badge->raise();
    }

    int m_index;
    std::function<void(int)> m_onTap;
    bool m_selected = false;
    QLabel *m_amount;
    QLabel *m_unit;
    QLabel *m_price;
    QLabel *m_anchor;
    QLabel *m_anchorNote;
    QLabel *m_badge;
};

// RechargeQRSquare

RechargeQRSquare::RechargeQRSquare(QWidget *parent)
    : QWidget(parent)
    , m_spinner(new ActivityIndicator(16, this))
{
    setFixedSize(84, 84);
    m_spinner->move((84 - 16) / 2, (84 - 16) / 2);
    m_spinner->hide();
}

void RechargeQRSquare::setState(Content content, const QImage &image, const std::optional<QString> &orderNo)
{
    m_content = content;
    m_image = image;
    m_spinner->setVisible(content == Content::spinner);
    if (orderNo && !orderNo->isEmpty()) {
        setObjectName(QStringLiteral("recharge.qr"));
        setAccessibleName(QStringLiteral("微信支付二维码"));
        setAccessibleDescription(*orderNo);
    } else {
        setObjectName(QString());
        setAccessibleName(QString());
        setAccessibleDescription(QString());
    }
    update();
}

void RechargeQRSquare::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    WidgetPaint::paintCard(painter, QRectF(rect()), 9, DSColor::white(), qrBorderColor(), 1.0);
    switch (m_content) {
    case Content::spinner:
        break;
    case Content::check:
        StatusSymbol::paint(painter, QRectF(25, 25, 34, 34), StatusSymbol::Kind::checkmarkCircle, DSColor::success());
        break;
    case Content::code: {
        // Stretched to 76 x 76 without interpolation.
        WidgetPaint::PainterStateGuard guard(painter);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRectF(4, 4, 76, 76), m_image, QRectF(m_image.rect()));
        break;
    }
    case Content::placeholder:
        StatusSymbol::paint(painter, QRectF(27, 27, 30, 30), StatusSymbol::Kind::qrcode, DSColor::inkFaint());
        break;
    }
}

// RechargeView

RechargeView::RechargeView(RechargeStore *store, std::function<void()> onClose,
                           std::function<void(int)> onPartialSubmit, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_onClose(std::move(onClose))
    , m_onPartialSubmit(std::move(onPartialSubmit))
{
    setObjectName(QStringLiteral("recharge.card"));
    setFixedWidth(panelWidth);
    build();
    if (m_store) {
        const auto update = [this]() { refresh(); };
        connect(m_store, &RechargeStore::packagesChanged, this, [this]() {
            rebuildPackages();
            refresh();
        });
        for (auto signal : {&RechargeStore::liveBalanceChanged, &RechargeStore::selectedChanged,
                            &RechargeStore::orderChanged, &RechargeStore::loadingChanged,
                            &RechargeStore::placingOrderChanged, &RechargeStore::errorMsgChanged,
                            &RechargeStore::noticeChanged})
            connect(m_store, signal, this, update);
    }
    rebuildPackages();
    refresh();
}

RechargeView::~RechargeView()
{
    if (m_active && m_store)
        m_store->stop();
}

void RechargeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || m_active || !m_store)
        return;
    m_active = true;
    m_store->start();
}

void RechargeView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous() || !m_active)
        return;
    m_active = false;
    if (m_store)
        m_store->stop();
}

void RechargeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    WidgetPaint::paintCard(painter, QRectF(rect()), 15, DSColor::white());
}

void RechargeView::build()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 17, 20, 0);
    header->setSpacing(9);
    m_title = makeLabel(QString(), 15, QFont::Bold, DSColor::ink(), this);
    header->addWidget(m_title);
    header->addStretch(1);
    auto *close = new PanelParts::CloseDisc(
        closeDiscColor(),
        [](QPainter &painter, const QRect &rect) {
            WidgetPaint::PainterStateGuard guard(painter);
            painter.setFont(designFont(14));
            painter.setPen(DSColor::inkMuted());
            painter.drawText(rect, Qt::AlignCenter, QStringLiteral("✕"));
        },
        this);
    close->setObjectName(QStringLiteral("recharge.close"));
    close->setAccessibleName(QStringLiteral("关闭"));
    connect(close, &QPushButton::clicked, this, [this]() {
        if (m_onClose)
            m_onClose();
    });
    header->addWidget(close);
    root->addLayout(header);

    auto *content = new QVBoxLayout;
    content->setContentsMargins(20, 14, 20, 20);
    content->setSpacing(14);
    root->addLayout(content);

    // Balance row (no gap).
    m_balanceRow = new QWidget(this);
    auto *balanceLayout = new QHBoxLayout(m_balanceRow);
    balanceLayout->setContentsMargins(0, 0, 0, 0);
    balanceLayout->setSpacing(6);
    m_balance = makeLabel(QString(), 12.5, QFont::DemiBold, DSColor::inkSecondary(), m_balanceRow);
    m_balance->setObjectName(QStringLiteral("recharge.balance"));
    m_balanceSpinner = new ActivityIndicator(12, m_balanceRow);
    balanceLayout->addWidget(m_balance);
    balanceLayout->addWidget(m_balanceSpinner);
    balanceLayout->addStretch(1);
    content->addWidget(m_balanceRow);

    // Shortage banner (with a gap).
    m_banner = new FilledBox(DSColor::warningTint(), 11, this);
    auto *bannerLayout = new QHBoxLayout(m_banner);
    bannerLayout->setContentsMargins(14, 12, 14, 12);
    bannerLayout->setSpacing(14);
    auto *left = new QVBoxLayout;
    left->setSpacing(3);
    m_gapCaption = makeLabel(QString(), 12.5, QFont::Normal, bannerCaptionColor(), m_banner);
    m_gapHeadline = makeLabel(QString(), 11, QFont::Normal, DSColor::warningDeep(), m_banner);
    m_gapHeadline->setWordWrap(true);
    left->addWidget(m_gapCaption);
    left->addWidget(m_gapHeadline);
    bannerLayout->addLayout(left, 1);
    m_gapBox = new QWidget(m_banner);
    m_gapBox->setObjectName(QStringLiteral("recharge.gap"));
    auto *right = new QVBoxLayout(m_gapBox);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    m_gapAmount = makeLabel(QString(), 19, QFont::Bold, DSColor::warning(), m_gapBox);
    m_gapAmount->setAlignment(Qt::AlignRight);
    auto *gapWord = makeLabel(QStringLiteral("缺口"), 10.5, QFont::Normal, DSColor::warningDeep(), m_gapBox);
    gapWord->setAlignment(Qt::AlignRight);
    right->addWidget(m_gapAmount);
    right->addWidget(gapWord);
    bannerLayout->addWidget(m_gapBox, 0, Qt::AlignVCenter);
    content->addWidget(m_banner);

    // Packages.
    m_emptyPackages = new QWidget(this);
    m_emptyPackages->setObjectName(QStringLiteral("recharge.pkg.empty"));
    m_emptyPackages->setMinimumHeight(80);
    auto *emptyLayout = new QHBoxLayout(m_emptyPackages);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch(1);
    m_emptySpinner = new ActivityIndicator(12, m_emptyPackages);
    m_emptyText = makeLabel(QString(), 12, QFont::Normal, DSColor::inkMuted(), m_emptyPackages);
    emptyLayout->addWidget(m_emptySpinner);
    emptyLayout->addWidget(m_emptyText);
    emptyLayout->addStretch(1);
    content->addWidget(m_emptyPackages);

    m_grid = new QWidget(this);
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setHorizontalSpacing(9);
    m_gridLayout->setVerticalSpacing(9 - PackageCard::badgeLift > 0 ? 9 - PackageCard::badgeLift : 1);
    for (int c = 0; c < 3; ++c)
        m_gridLayout->setColumnStretch(c, 1);
    content->addWidget(m_grid);

    // Notice row.
    m_notice = new FilledBox(DSColor::warningTint(), 11, this);
    m_notice->setObjectName(QStringLiteral("recharge.notice"));
    auto *noticeLayout = new QHBoxLayout(m_notice);
    noticeLayout->setContentsMargins(12, 8, 12, 8);
    noticeLayout->setSpacing(6);
    noticeLayout->addWidget(new StatusSymbol(StatusSymbol::Kind::exclamationCircle, 11, DSColor::warningDeep(), m_notice),
                            0, Qt::AlignTop);
    m_noticeText = makeLabel(QString(), 11, QFont::Normal, DSColor::warningDeep(), m_notice);
    m_noticeText->setWordWrap(true);
    noticeLayout->addWidget(m_noticeText, 1);
    content->addWidget(m_notice);

    // Payment block.
    auto *payment = new FilledBox(paymentBlockColor(), 11, this);
    auto *paymentLayout = new QHBoxLayout(payment);
    paymentLayout->setContentsMargins(14, 12, 14, 12);
    paymentLayout->setSpacing(14);
    m_qr = new RechargeQRSquare(payment);
    paymentLayout->addWidget(m_qr);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->setAlignment(Qt::AlignVCenter);
    m_payTitle = makeLabel(QString(), 12.5, QFont::DemiBold, DSColor::ink(), payment);
    texts->addWidget(m_payTitle);
    texts->addWidget(makeLabel(QStringLiteral("到账即回到提交页，批次继续"), 11, QFont::Normal, DSColor::inkMuted(), payment));
    m_status = new QWidget(payment);
    m_status->setObjectName(QStringLiteral("recharge.status"));
    auto *statusLayout = new QHBoxLayout(m_status);
    statusLayout->setContentsMargins(0, 2, 0, 0);
    statusLayout->setSpacing(5);
    m_statusDot = new StatusSymbol(StatusSymbol::Kind::dot, 6, DSColor::warningDeep(), m_status);
    m_statusText = makeLabel(QString(), 11, QFont::DemiBold, DSColor::warningDeep(), m_status);
    statusLayout->addWidget(m_statusDot);
    statusLayout->addWidget(m_statusText);
    statusLayout->addStretch(1);
    texts->addWidget(m_status);
    paymentLayout->addLayout(texts, 1);
    content->addWidget(payment);

    // Error line.
    m_error = makeLabel(QString(), 11, QFont::Normal, DSColor::danger(), this);
    m_error->setObjectName(QStringLiteral("recharge.error"));
    m_error->setWordWrap(true);
    content->addWidget(m_error);

    // Actions.
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 2, 0, 0);
    actions->setSpacing(9);
    auto *partial = new FlatButton(QString(), std::nullopt, blackAlpha(0.13), 10, this);
    partial->textColor = DSColor::inkSecondary();
    m_partial = partial;
    m_partial->setObjectName(QStringLiteral("recharge.partial"));
    m_partial->setFont(designFont(12.5, QFont::DemiBold));
    m_partial->setFixedSize(311, 40);
    connect(m_partial, &QPushButton::clicked, this, [this]() {
        if (m_onPartialSubmit && m_store)
            m_onPartialSubmit(m_store->partialCount());
    });
    auto *cancel = new FlatButton(QStringLiteral("取消"), closeDiscColor(), std::nullopt, 10, this);
    cancel->textColor = DSColor::inkTertiary();
    m_cancel = cancel;
    m_cancel->setObjectName(QStringLiteral("recharge.cancel"));
    m_cancel->setFont(designFont(12.5, QFont::DemiBold));
    m_cancel->setFixedHeight(40);
    m_cancel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_cancel, &QPushButton::clicked, this, [this]() {
        if (m_onClose)
            m_onClose();
    });
    actions->addWidget(m_partial);
    actions->addWidget(m_cancel, 1);
    content->addLayout(actions);
}

void RechargeView::rebuildPackages()
{
    for (PackageCard *card : std::as_const(m_cards))
        delete card;
    m_cards.clear();
    if (!m_store)
        return;
    const QList<TokenPackage> &packages = m_store->packages();
    const QPointer<RechargeStore> store = m_store;
    for (int i = 0; i < packages.size(); ++i) {
        auto *card = new PackageCard(
            i,
            [store](int index) {
                if (store)
                    store->select(index);
            },
            m_grid);
        m_gridLayout->addWidget(card, i / 3, i % 3);
        m_cards.append(card);
    }
}

void RechargeView::refresh()
{
    if (!m_store)
        return;
    const RechargeStore &s = *m_store;
    const auto &gap = s.gap();

    if (!gap)
        m_title->setText(QStringLiteral("充值词元"));
    else if (gap->source == RechargeGapContext::Source::batchSubmit)
        m_title->setText(QStringLiteral("词元不够本批提交"));
    else
        m_title->setText(QStringLiteral("词元不够补扣这条"));

    m_balanceRow->setVisible(!gap);
    m_banner->setVisible(bool(gap));
    // One "recharge.balance": the balance row's, or the banner's caption.
    m_balance->setObjectName(gap ? QString() : QStringLiteral("recharge.balance"));
    m_gapCaption->setObjectName(gap ? QStringLiteral("recharge.balance") : QString());
    if (!gap) {
        m_balance->setText(s.gapCaption());
        m_balance->setAccessibleDescription(s.balanceCaption());
        m_balanceSpinner->setVisible(s.loading());
    } else {
        m_gapCaption->setText(s.gapCaption());
        m_gapCaption->setAccessibleDescription(s.balanceCaption());
        m_gapHeadline->setText(s.gapHeadline());
        m_gapAmount->setText(QStringLiteral("−") + formatTokenAmount(s.shortfall()));
        m_gapBox->setAccessibleDescription(QStringLiteral("还差 ") + formatTokenAmount(s.shortfall())
                                           + QStringLiteral(" 词元"));
    }

    const QList<TokenPackage> &packages = s.packages();
    m_emptyPackages->setVisible(packages.isEmpty());
    m_grid->setVisible(!packages.isEmpty());
    m_emptySpinner->setVisible(packages.isEmpty() && s.loading());
    m_emptyText->setText(s.loading() ? QStringLiteral("正在取套餐…") : QStringLiteral("暂时取不到套餐，稍后再试"));
    const std::optional<int> badged = s.defaultPackageIndex();
    for (int i = 0; i < m_cards.size() && i < packages.size(); ++i)
        m_cards.at(i)->setPackage(packages.at(i), s.selected() == i, badged == i);

    const bool hasNotice = s.notice() && !s.notice()->isEmpty();
    m_notice->setVisible(hasNotice);
    m_noticeText->setText(hasNotice ? *s.notice() : QString());
    m_notice->setAccessibleDescription(hasNotice ? *s.notice() : QString());

    RechargeQRSquare::Content content = RechargeQRSquare::Content::placeholder;
    if (s.placingOrder())
        content = RechargeQRSquare::Content::spinner;
    else if (s.orderState() == OrderState::paid)
        content = RechargeQRSquare::Content::check;
    else if (!s.qrImage().isNull())
        content = RechargeQRSquare::Content::code;
    m_qr->setState(content, s.qrImage(), s.order() ? std::optional<QString>(s.order()->orderNo) : std::nullopt);

    m_payTitle->setText(s.payTitle());
    const std::optional<QString> stateText = s.orderStateText();
    m_status->setVisible(bool(stateText));
    if (stateText) {
        QColor color = DSColor::warningDeep();
        if (s.orderState() == OrderState::paid)
            color = DSColor::success();
        else if (s.orderState() == OrderState::cancelled)
            color = DSColor::danger();
        m_statusText->setText(*stateText);
        setTextColor(m_statusText, color);
        m_statusDot->setColor(color);
        m_status->setAccessibleDescription(*stateText);
    }

    const bool hasError = s.errorMsg() && !s.errorMsg()->isEmpty();
    m_error->setVisible(hasError);
    m_error->setText(hasError ? *s.errorMsg() : QString());
    m_error->setAccessibleDescription(hasError ? *s.errorMsg() : QString());

    m_partial->setVisible(s.canSubmitPartial());
    m_partial->setText(s.partialSubmitTitle());
    m_partial->setAccessibleDescription(s.partialSubmitTitle());

    adjustSize();
}

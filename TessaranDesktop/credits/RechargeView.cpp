/*
 * Shows the state of a RechargeStore as a fixed-width card and turns user actions into signals for
 * the host. The constructor builds the widgets once; after that, store changes lead to refresh(),
 * which reads the state again and rewrites texts and visibility. A change of the package list also
 * rebuilds the grid before that refresh. Nothing flows back into the store from the code here
 * except start() and stop(), which follow the widget being shown and hidden, with m_active pairing
 * the two calls.
 */
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/PlainLabel.h"
#include "credits/RechargeView.h"

#include "ui/ActivityIndicator.h"
#include "ui/Buttons.h"
#include "ui/NoticeBand.h"
#include "ui/RoundCloseButton.h"
#include "client/DSColor.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"
#include "credits/BalanceCenter.h"
#include "credits/RechargePackageGrid.h"
#include "credits/RechargePaymentBlock.h"
#include "credits/RechargeStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {


} // namespace

RechargeView::RechargeView(RechargeStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("recharge.card"));
    setFixedWidth(panelWidth);
    // Must come before the connections and the first refresh(), which use the child widgets
    // without null checks.
    build();
    if (m_store) {
        const auto update = [this]() { refresh(); };
        connect(m_store, &RechargeStore::packagesChanged, this, [this]() {
            // The grid is rebuilt first so that the refresh() after it works on the new list of
            // packages.
            rebuildPackages();
            refresh();
        });
        // One loop can connect these because they share one signature, void with no arguments; a
        // signal carrying a value would not fit this list. The store's paid() is not connected
        // here.
        for (auto signal : {&RechargeStore::liveBalanceChanged, &RechargeStore::selectedChanged,
                            &RechargeStore::orderChanged, &RechargeStore::loadingChanged,
                            &RechargeStore::placingOrderChanged, &RechargeStore::errorMsgChanged,
                            &RechargeStore::noticeChanged})
            connect(m_store, signal, this, update);
    }
    // The store may already hold packages and a balance when the view is created, so the first
    // fill cannot wait for a signal. With a null store, refresh() returns at once and the texts
    // stay empty.
    rebuildPackages();
    refresh();
}

// Needed for a view destroyed while shown: once the base destructor runs, the hideEvent() override
// is no longer reached. After a normal hide m_active is already false, so stop() is not called
// twice; the QPointer covers a store that was deleted first.
RechargeView::~RechargeView()
{
    if (m_active && m_store)
        m_store->stop();
}

void RechargeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when the window is restored
    // after being minimised, and must not restart the store. Without a store m_active stays false,
    // so the matching hide does nothing either.
    if (event->spontaneous() || m_active || !m_store)
        return;
    m_active = true;
    m_store->start();
}

void RechargeView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimising the window is spontaneous too, so the store keeps running and a payment can still
    // be noticed meanwhile.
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

// Creates the sections in their order from top to bottom. Texts that depend on the store start
// empty, and refresh() decides which sections are visible.
void RechargeView::build()
{
    auto *root = bareColumn(this, 0);

    // Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 17, 20, 0);
    header->setSpacing(9);
    m_title = makeLabel(QString(), 15, QFont::Bold, DSColor::ink(), this);
    header->addWidget(m_title);
    header->addStretch(1);
    QAbstractButton *close = roundCloseButton(QStringLiteral("recharge.close"), this);
    connect(close, &QAbstractButton::clicked, this, &RechargeView::closeRequested);
    header->addWidget(close);
    root->addLayout(header);

    auto *content = new QVBoxLayout;
    content->setContentsMargins(20, 14, 20, 20);
    content->setSpacing(14);
    root->addLayout(content);

    // Balance row (no gap).
    m_balanceRow = new QWidget(this);
    auto *balanceLayout = bareRow(m_balanceRow, 6);
    m_balance = makeLabel(QString(), 12.5, QFont::DemiBold, DSColor::inkSecondary(), m_balanceRow);
    m_balance->setObjectName(QStringLiteral("recharge.balance"));
    m_balanceSpinner = new ActivityIndicator(12, m_balanceRow);
    balanceLayout->addWidget(m_balance);
    balanceLayout->addWidget(m_balanceSpinner);
    balanceLayout->addStretch(1);
    content->addWidget(m_balanceRow);

    // Shortage notice (with a gap): a warning headed by the balance, with
    // what it falls short of as its text and the missing amount
    // ("recharge.gap") at its end.
    NoticeBand::Style shortageStyle = NoticeBand::Style::inCard();
    shortageStyle.ink = DSColor::warningDeep();
    m_shortage = new NoticeBand(NoticeBand::Kind::warning, QStringLiteral("recharge.shortage"), shortageStyle, this);
    m_shortage->setHeading(QString());
    m_gap = new QWidget(m_shortage);
    m_gap->setObjectName(QStringLiteral("recharge.gap"));
    auto *gapColumn = bareColumn(m_gap, 0);
    m_gapAmount = makeLabel(QString(), 19, QFont::Bold, DSColor::warning(), m_gap);
    m_gapAmount->setAlignment(Qt::AlignRight);
    auto *gapWord = makeLabel(QStringLiteral("缺口"), 10.5, QFont::Normal, DSColor::warningDeep(), m_gap);
    gapWord->setAlignment(Qt::AlignRight);
    gapColumn->addWidget(m_gapAmount);
    gapColumn->addWidget(gapWord);
    m_shortage->addControl(m_gap);
    content->addWidget(m_shortage);

    // Packages.
    m_emptyPackages = new QWidget(this);
    m_emptyPackages->setObjectName(QStringLiteral("recharge.pkg.empty"));
    m_emptyPackages->setMinimumHeight(80);
    auto *emptyLayout = new QHBoxLayout(m_emptyPackages);
    emptyLayout->setSpacing(8);
    // This stretch and the one after the text keep the spinner and text centred, also when the
    // spinner is hidden.
    emptyLayout->addStretch(1);
    m_emptySpinner = new ActivityIndicator(12, m_emptyPackages);
    m_emptyText = makeLabel(QString(), 12, QFont::Normal, DSColor::inkMuted(), m_emptyPackages);
    emptyLayout->addWidget(m_emptySpinner);
    emptyLayout->addWidget(m_emptyText);
    emptyLayout->addStretch(1);
    content->addWidget(m_emptyPackages);

    m_packages = new RechargePackageGrid(this);
    content->addWidget(m_packages);

    // Notice row.
    NoticeBand::Style noticeStyle = NoticeBand::Style::inCard();
    noticeStyle.marked = true;
    noticeStyle.ink = DSColor::warningDeep();
    m_notice = new NoticeBand(NoticeBand::Kind::warning, QStringLiteral("recharge.notice"), noticeStyle, this);
    content->addWidget(m_notice);

    // Payment block.
    m_payment = new RechargePaymentBlock(this);
    content->addWidget(m_payment);

    // Error line.
    m_error = makeWrappedLabel(QString(), 11, QFont::Normal, DSColor::danger(), this, QStringLiteral("recharge.error"));
    content->addWidget(m_error);

    buildActions(content);
}

// The partial submission and cancel buttons.
void RechargeView::buildActions(QVBoxLayout *content)
{
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 2, 0, 0);
    actions->setSpacing(9);
    const Buttons::Size size{12.5, QFont::DemiBold, 16, 8, 10};
    m_partial = Buttons::make(QString(), Buttons::outlined(size), QStringLiteral("recharge.partial"), this);
    m_partial->setFixedSize(311, 40);
    // The count is read at the click, not stored when the button is built, so it follows the
    // latest balance.
    connect(m_partial, &QAbstractButton::clicked, this, [this]() {
        if (m_store)
            Q_EMIT partialSubmitRequested(m_store->partialCount());
    });
    LabelButton::Look cancelLook = Buttons::secondary(size);
    cancelLook.text = DSColor::inkTertiary();
    m_cancel = Buttons::make(QStringLiteral("取消"), cancelLook, QStringLiteral("recharge.cancel"), this);
    m_cancel->setFixedHeight(40);
    // The cancel button takes the width the partial button leaves: of 580 (620 less two margins of
    // 20), 580 − 311 − 9 = 260. When the partial button is hidden it fills the whole row.
    m_cancel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_cancel, &QAbstractButton::clicked, this, &RechargeView::closeRequested);
    actions->addWidget(m_partial);
    actions->addWidget(m_cancel, 1);
    content->addLayout(actions);
}

// Kept apart from refresh(), which runs on every connected change, so that an order or balance
// update does not rebuild the grid.
void RechargeView::rebuildPackages()
{
    m_packages->rebuild(m_store);
}

// Reads the full state on each call instead of tracking what changed, so it can be called
// repeatedly and from any signal. If the store is gone, the last content stays on screen.
void RechargeView::refresh()
{
    if (!m_store)
        return;
    const RechargeStore &s = *m_store;
    const auto &gap = s.gap();

    // The store's gap is const, so the choice of title, and of balance row or shortage band below,
    // stays the same for the life of that store.
    if (!gap)
        m_title->setText(QStringLiteral("充值词元"));
    else if (gap->source == RechargeGapContext::Source::batchSubmit)
        m_title->setText(QStringLiteral("词元不够本批提交"));
    else
        m_title->setText(QStringLiteral("词元不够补扣这条"));

    m_balanceRow->setVisible(!gap);
    m_shortage->setVisible(bool(gap));
    // One "recharge.balance": the balance row's, or the shortage's heading.
    m_balance->setObjectName(gap ? QString() : QStringLiteral("recharge.balance"));
    m_shortage->headingLabel()->setObjectName(gap ? QStringLiteral("recharge.balance") : QString());
    if (!gap) {
        m_balance->setText(s.gapCaption());
        m_balance->setAccessibleDescription(s.balanceCaption());
        m_balanceSpinner->setVisible(s.loading());
    } else {
        m_shortage->setHeading(s.gapCaption());
        m_shortage->headingLabel()->setAccessibleDescription(s.balanceCaption());
        m_shortage->setText(s.gapHeadline());
        const QString shortfall = formatTokenAmount(s.shortfall());
        // The minus sign is only for the eye; the accessible description below states the same
        // amount in words.
        m_gapAmount->setText(QStringLiteral("−") + shortfall);
        m_gap->setAccessibleDescription(QStringLiteral("还差 ") + shortfall + QStringLiteral(" 词元"));
    }

    const QList<TokenPackage> &packages = s.packages();
    // Three cases: an empty list while loading shows the spinner and "正在取套餐…"; an empty list after
    // loading shows only the failure text; a filled list shows the grid, even during another load.
    m_emptyPackages->setVisible(packages.isEmpty());
    m_packages->setVisible(!packages.isEmpty());
    m_emptySpinner->setVisible(packages.isEmpty() && s.loading());
    m_emptyText->setText(s.loading() ? QStringLiteral("正在取套餐…") : QStringLiteral("暂时取不到套餐，稍后再试"));
    m_packages->refresh(s);

    const std::optional<QString> notice = s.notice();
    // A missing notice and an empty one are treated alike, and the text is cleared so that the
    // hidden band keeps no old message. The error line below follows the same rule.
    const bool hasNotice = notice && !notice->isEmpty();
    m_notice->setVisible(hasNotice);
    m_notice->setText(hasNotice ? *notice : QString());

    m_payment->refresh(s);

    const bool hasError = s.errorMsg() && !s.errorMsg()->isEmpty();
    m_error->setVisible(hasError);
    m_error->setText(hasError ? *s.errorMsg() : QString());
    m_error->setAccessibleDescription(hasError ? *s.errorMsg() : QString());

    m_partial->setVisible(s.canSubmitPartial());
    m_partial->setTitle(s.partialSubmitTitle());
    m_partial->setAccessibleDescription(s.partialSubmitTitle());

    // Comes last because the visibility and text changes above alter the height the card needs;
    // the width stays at panelWidth.
    adjustSize();
}

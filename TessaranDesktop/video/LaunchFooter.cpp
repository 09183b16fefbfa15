/*
 * Builds a footer bar with counts and a note at the left, then cost, balance and the buttons for
 * recharging and submitting. refresh reads the store and writes the texts, colours and visibility
 * from it, then lets chooseForm place counts and note side by side or stacked; a resize runs only
 * that last step. The footer connects to no signal of the store, so a change there shows once
 * refresh is called. Clicks on recharge and submit leave as signals, while cancel calls the store
 * directly.
 */
#include "video/LaunchFooter.h"

#include "ui/ActivityIndicator.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/Buttons.h"
#include "ui/LabelButton.h"
#include "ui/PlainLabel.h"
#include "ui/WidgetPaint.h"
#include "video/LaunchFooterRules.h"
#include "videolaunch/VideoLaunchStore.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

constexpr int kHPadding = 24;
constexpr int kVPadding = 13;
constexpr int kSpacing = 15;

// The submit button: a spinner and a text on a rounded fill, brand when
// enabled and faint grey when not; a kit button (Space and Return press it).
class SubmitButton final : public KitButton
{
public:
    explicit SubmitButton(QWidget *parent)
        : KitButton(parent)
    {
        // The same radius as the card drawn in paintEvent; change both together.
        setRingRadius(9);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(21, 11, 21, 11);
        row->setSpacing(7);
        spinner = new ActivityIndicator(13, this);
        text = makePlainLabel(QString(), designFont(13, QFont::Bold), DSColor::white(), this);
        // Text and spinner cover much of the button, so they let the mouse through and a click on
        // them reaches the button.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(spinner);
        row->addWidget(text);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

    ActivityIndicator *spinner;
    QLabel *text;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        WidgetPaint::paintCard(painter, QRectF(rect()), 9, isEnabled() ? DSColor::brand() : DSColor::inkFaint());
    }
};

} // namespace

LaunchFooter::LaunchFooter(VideoLaunchStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("video.footer"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kHPadding, kVPadding, kHPadding, kVPadding);
    row->setSpacing(kSpacing);

    // A plain QBoxLayout, because chooseForm turns its direction while the footer lives.
    m_countsBox = new QBoxLayout(QBoxLayout::LeftToRight);
    m_countsBox->setSpacing(kSpacing);
    m_counts = new QLabel(this);
    m_counts->setObjectName(QStringLiteral("video.footer.counts"));
    m_counts->setTextFormat(Qt::RichText);
    m_counts->setFont(designFont(13));
    setTextColor(m_counts, DSColor::ink());
    m_note = makePlainLabel(QStringLiteral("按预估秒数预扣,合成时按实际结算 · 失败段自动退回"), designFont(11.5),
                            DSColor::inkMuted(), this);
    m_note->setObjectName(QStringLiteral("video.footer.note"));
    m_note->setAccessibleDescription(m_note->text());
    m_countsBox->addWidget(m_counts);
    m_countsBox->addWidget(m_note);
    row->addLayout(m_countsBox);

    LabelButton::Look cancelLook = Buttons::text(DSColor::inkSecondary(), 11.5, QFont::DemiBold);
    cancelLook.hPadding = 0;
    cancelLook.vPadding = 0;
    LabelButton *cancel = Buttons::make(QStringLiteral("取消准备"), cancelLook, QStringLiteral("video.cancelprepare"), this);
    connect(cancel, &QAbstractButton::clicked, this, [this]() {
        if (m_store)
            m_store->cancelPreparations();
    });
    m_cancelPrepare = cancel;
    row->addWidget(cancel);
    row->addStretch(1);

    auto *totals = new QVBoxLayout;
    totals->setSpacing(1);
    // compactWidth adds this right margin of 4 by hand.
    totals->setContentsMargins(0, 0, 4, 0);
    m_total = makePlainLabel(QString(), designFont(16, QFont::Bold), DSColor::brand(), this);
    m_total->setObjectName(QStringLiteral("video.footer.total"));
    m_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_balance = makePlainLabel(QString(), designFont(10.5), DSColor::inkMuted(), this);
    m_balance->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totals->addWidget(m_total, 0, Qt::AlignRight);
    totals->addWidget(m_balance, 0, Qt::AlignRight);
    row->addLayout(totals);

    LabelButton::Look rechargeLook = Buttons::primary({13, QFont::Bold, 17, 11, 9});
    rechargeLook.fill = DSColor::warning();
    m_recharge = Buttons::make(QStringLiteral("去充值"), rechargeLook, QStringLiteral("video.recharge"), this);
    connect(m_recharge, &QAbstractButton::clicked, this, &LaunchFooter::rechargeRequested);
    row->addWidget(m_recharge);

    auto *submit = new SubmitButton(this);
    submit->setObjectName(QStringLiteral("video.submit"));
    // Both are children of the button and die with it; the footer keeps pointers so that refresh
    // can change them.
    m_submitSpinner = submit->spinner;
    m_submitText = submit->text;
    connect(submit, &QAbstractButton::clicked, this, &LaunchFooter::submitRequested);
    m_submit = submit;
    row->addWidget(submit);

    // Comes last because refresh writes to the labels and buttons made above.
    refresh();
}

void LaunchFooter::setCheckingBalance(bool checking)
{
    if (m_checkingBalance == checking)
        return;
    m_checkingBalance = checking;
    refresh();
}

void LaunchFooter::refresh()
{
    // Without a store the footer keeps the texts it has, and the form is not chosen here.
    if (!m_store)
        return;
    const VideoLaunchStore &store = *m_store;
    // Only rows that can go are counted and priced: a ticked row being
    // checked, unverified or done is not sent by the next submit.
    const LaunchFooterCounts counts = footerCounts(store.rows());
    const int included = counts.submittable;
    const int preparing = counts.preparing;
    const int missing = counts.missing;
    const int failed = counts.failed;
    const qint64 total = counts.total;
    const qint64 balance = store.balance();

    QString rich = QStringLiteral("<b>") + QString::number(included) + QStringLiteral(" 条可提交</b>")
        + QStringLiteral(" · ") + QString::number(preparing) + QStringLiteral(" 条素材准备中 · ")
        + QString::number(missing) + QStringLiteral(" 条缺参考待补");
    if (failed > 0) {
        rich += QStringLiteral("<span style=\"font-weight:600\"> · ") + QString::number(failed)
            + QStringLiteral(" 条素材处理失败</span>");
    }
    m_counts->setText(rich);
    // The label's own text holds markup, so the same four counts are also given through
    // footerCountsText.
    m_counts->setAccessibleDescription(footerCountsText(included, preparing, missing, failed));

    m_cancelPrepare->setVisible(preparing >= 1);
    m_total->setText(footerTotalText(total));
    // A negative balance hides the line, and compactWidth then leaves it out of the width.
    m_balance->setVisible(balance >= 0);
    if (balance >= 0) {
        m_balance->setText(balanceLineText(balance, total, m_checkingBalance));
        // Warns only when the balance falls short: 80 against a total of 100 does, 100 against 100
        // stays muted.
        setTextColor(m_balance, balance < total ? DSColor::warning() : DSColor::inkMuted());
    }
    m_recharge->setVisible(footerShowsRecharge(balance, total, counts.insufficient));

    const bool busy = store.submitting() || m_checkingBalance;
    // Being idle is not enough: with no row to submit the button is disabled, yet shows no
    // spinner.
    m_submit->setEnabled(!store.submitting() && included > 0 && !m_checkingBalance);
    m_submitSpinner->setVisible(busy);
    m_submitText->setText(submitButtonText(store.submitting(), m_checkingBalance));
    m_submit->setAccessibleName(m_submitText->text());
    m_submit->updateGeometry();
    m_submit->update();
    // Must follow the changes above, since the widths it compares come from the new texts and from
    // which widgets are hidden.
    chooseForm();
}

// Takes the stacked pair, as wide as its wider label, out of the compact width and puts both
// labels and their gap in. With counts 300 and note 260 wide, 300 becomes 300 + 15 + 260 = 575, so
// this form needs 275 more.
int LaunchFooter::wideWidth() const
{
    return compactWidth() - std::max(m_counts->sizeHint().width(), m_note->sizeHint().width())
        + m_counts->sizeHint().width() + kSpacing + m_note->sizeHint().width();
}

// Reports the stacked width even while the labels stand side by side. The layout's own minimum
// would then include both labels, and a parent layout could not make the footer narrow enough to
// switch.
QSize LaunchFooter::minimumSizeHint() const
{
    return QSize(compactWidth(), QWidget::minimumSizeHint().height());
}

// Adds up by hand the row the constructor builds, so a widget, margin or gap changed there must be
// changed here too. It reads size hints and not the current direction, so switching forms does not
// move the threshold.
int LaunchFooter::compactWidth() const
{
    int width = 2 * kHPadding + std::max(m_counts->sizeHint().width(), m_note->sizeHint().width());
    auto add = [&width](const QWidget *w) {
        // isHidden and not isVisible: before the footer is shown, isVisible is false for its
        // children too, and the width would come out too small.
        if (!w->isHidden())
            width += kSpacing + w->sizeHint().width();
    };
    add(m_cancelPrepare);
    width += kSpacing + 8; // the spacer
    // The column is as wide as its wider line plus its right margin: total 90 and balance 120 give
    // 124, or 94 with the balance hidden.
    width += std::max(m_total->sizeHint().width(), m_balance->isHidden() ? 0 : m_balance->sizeHint().width()) + 4;
    add(m_recharge);
    add(m_submit);
    return width;
}

void LaunchFooter::chooseForm()
{
    // A width equal to wideWidth still fits side by side; one pixel less stacks the labels.
    const bool compact = width() < wideWidth();
    if (compact == m_compact)
        return;
    m_compact = compact;
    m_countsBox->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_countsBox->setSpacing(compact ? 3 : kSpacing);
}

void LaunchFooter::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    chooseForm();
}

void LaunchFooter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), DSColor::bar());
}

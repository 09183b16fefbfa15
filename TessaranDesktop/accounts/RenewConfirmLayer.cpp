/*
 * Shows a pending renewal kept in the store as a priced card and turns the user's answer into a
 * store change or a renewal run. Control runs in a circle: a store change calls refresh(), which
 * renders the card and may start the balance probe; the probe's phase changes go through
 * copyPhase() back into the store, which leads to refresh() again. The shown account ids and the
 * comparison before writing keep that circle from running on. Several hosts can watch the same
 * store, so a layer acts on a confirmation from the store after matching its scope to its own
 * host.
 */
#include "accounts/RenewConfirmLayer.h"

#include "accounts/AccountsStore.h"
#include "accounts/RenewalEngine.h"
#include "ui/ActivityIndicator.h"
#include "client/DSColor.h"
#include "ui/BareLayout.h"
#include "ui/PlainLabel.h"
#include "client/Spawn.h"
#include "credits/BalanceCenter.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// A row whose whole area takes clicks.
class TapRow final : public QWidget
{
public:
    explicit TapRow(std::function<void()> onTap, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_onTap(std::move(onTap))
    {
    }

protected:
    // Accepting the press makes Qt deliver the release to this row and keeps the press from
    // passing on to the widgets behind it.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        // A press dragged off the row and let go outside does nothing, as with an ordinary button.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

// The confirm button's work: the card does not wait for it, and onDone is
// told the outcome even though the card has long gone by then.
QCoro::Task<void> confirmAndReport(QPointer<RenewalEngine> engine, std::function<void(bool)> onDone)
{
    // Stays false when the engine is already gone, so onDone still gets an answer, and that answer
    // is "not renewed".
    bool renewed = false;
    if (engine)
        renewed = co_await engine->confirmRenew();
    if (onDone)
        onDone(renewed);
}

} // namespace

// The store comes as a reference but is held in a QPointer, since it may be destroyed before the
// layer; the handlers test it before use. The probe is held the same way.
RenewConfirmLayer::RenewConfirmLayer(AccountsStore &store, Host host, LiveBalanceProbe *probe,
                                     std::function<void(bool)> onDone, QWidget *parent)
    : DimmedOverlay(parent)
    , m_store(&store)
    , m_host(host)
    , m_probe(probe)
    , m_onDone(std::move(onDone))
{

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new OverlayCard(QStringLiteral("accounts.renewConfirm"), 380, 0.22, this);
    outer->addWidget(card, 0, Qt::AlignCenter);

    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(9);

    m_title = RenewUi::label(QStringLiteral("accounts.renewConfirm.title"), 13.5, QFont::Bold, DSColor::ink(), true, card);
    m_accounts = RenewUi::label(QStringLiteral("accounts.renewConfirm.accounts"), 12, QFont::Normal,
                                DSColor::inkTertiary(), true, card);
    m_cost = RenewUi::label(QStringLiteral("accounts.renewConfirm.cost"), 12, QFont::Bold, DSColor::ink(), true, card);
    layout->addWidget(m_title);
    layout->addWidget(m_accounts);
    layout->addWidget(m_cost);

    // Spinner and text sit inside one tappable row, so a click on the line can ask for the balance
    // again; balanceClicked() decides whether it does.
    m_balanceLine = new TapRow([this] { balanceClicked(); }, card);
    m_balanceLine->setObjectName(QStringLiteral("accounts.renewConfirm.balance"));
    auto *balanceRow = bareRow(m_balanceLine, 6);
    m_spinner = new ActivityIndicator(11, m_balanceLine);
    m_balance = RenewUi::label(QString(), 12, QFont::Normal, DSColor::inkTertiary(), true, m_balanceLine);
    balanceRow->addWidget(m_spinner, 0, Qt::AlignVCenter);
    balanceRow->addWidget(m_balance, 1);
    layout->addWidget(m_balanceLine);

    m_hint = RenewUi::label(QStringLiteral("accounts.renewConfirm.hint"), 11, QFont::Normal, DSColor::inkMuted(), true,
                            card);
    // The text is set once here; render() toggles its visibility and also reads it for the
    // dialog's spoken warning.
    m_hint->setText(QStringLiteral("词元不够，先充值再回来续费。这一步没有扣任何费用。"));
    layout->addWidget(m_hint);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 3, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new LabelButton(QStringLiteral("再想想"),
                                    dialogButtonLook(DSColor::white(), DSColor::inkSecondary(), QFont::DemiBold,
                                                DSColor::strokeStrong()),
                                    card);
    m_cancel->setObjectName(QStringLiteral("accounts.renewConfirm.cancel"));
    m_recharge = new LabelButton(QStringLiteral("去充值"), dialogButtonLook(DSColor::warning(), DSColor::white(), QFont::Bold),
                                      card);
    m_recharge->setObjectName(QStringLiteral("accounts.renewConfirm.recharge"));
    // The title stays empty until render() puts the price into it.
    m_ok = new LabelButton(QString(), dialogButtonLook(DSColor::brand(), DSColor::white(), QFont::Bold), card);
    m_ok->setObjectName(QStringLiteral("accounts.renewConfirm.ok"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_recharge);
    buttons->addWidget(m_ok);
    layout->addLayout(buttons);

    // Renewing is never one key away: the focus starts on "再想想", and
    // Return there spends nothing.
    setDefaultButton(m_cancel);
    // Dropping the confirmation from the store is what closes the card: refresh() then finds
    // nothing to show and hides the layer.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        answer([this] {
            if (m_store)
                m_store->setRenewConfirm(std::nullopt);
        });
    });
    connect(m_recharge, &QAbstractButton::clicked, this, [this] {
        answer([this] {
            if (!m_store)
                return;
            // The card is withdrawn before the recharge request goes out. The store is tested
            // again afterwards because code reacting to the first call could have destroyed it.
            m_store->setRenewConfirm(std::nullopt);
            if (m_store)
                m_store->requestRecharge();
        });
    });
    connect(m_ok, &QAbstractButton::clicked, this, [this] { answer([this] { confirmClicked(); }); });
    connect(&store, &AccountsStore::renewConfirmChanged, this, &RenewConfirmLayer::refresh);
    // A probe handed in is connected here. Otherwise makeProbe() connects its own, and since it
    // runs only while there is none, no probe is connected twice.
    if (m_probe)
        connect(m_probe, &LiveBalanceProbe::phaseChanged, this, &RenewConfirmLayer::copyPhase);
    // A confirmation that was already pending when the layer was built would otherwise wait for
    // the next store change to appear.
    refresh();
}

RenewConfirmLayer::~RenewConfirmLayer()
{
    // The host went away: the check stops.
    if (m_probe)
        m_probe->cancel();
}

// Rows and batches share the accounts list. The final return covers a value outside the
// enumeration.
RenewConfirmLayer::Host RenewConfirmLayer::hostFor(RenewConfirm::Scope scope)
{
    switch (scope) {
    case RenewConfirm::Scope::row:
    case RenewConfirm::Scope::batch: return Host::accountsList;
    case RenewConfirm::Scope::sheet: return Host::accountSheet;
    case RenewConfirm::Scope::dashboard: return Host::dashboard;
    }
    return Host::accountsList;
}

// A live phase, when there is one, decides alone; the stored balance counts only without it. For a
// cost of 500, a fresh 300 is danger, a stale phase is warning whatever its balance, and a running
// check is tertiary. With no live phase, a stored 300 is danger. A fresh phase without a balance
// counts as 0.
QColor RenewConfirmLayer::balanceColor(const RenewConfirm &confirm)
{
    const qint64 cost = confirm.cost();
    if (confirm.live) {
        if (confirm.live->isFresh() && cost >= 1 && confirm.live->balance().value_or(0) < cost)
            return DSColor::danger();
        if (confirm.live->isStale())
            return DSColor::warning();
        return DSColor::inkTertiary();
    }
    if (confirm.balance && *confirm.balance < cost)
        return DSColor::danger();
    return DSColor::inkTertiary();
}

void RenewConfirmLayer::refresh()
{
    // A destroyed store is treated like one with nothing pending, so the card is hidden.
    const std::optional<RenewConfirm> confirm = m_store ? m_store->renewConfirm() : std::nullopt;
    const bool shown = confirm && hostFor(confirm->scope) == m_host;
    if (!shown) {
        // The probe is cancelled once, on the change from shown to hidden; later store changes
        // while hidden leave it alone.
        if (m_showing) {
            m_showing = false;
            m_shownIds.clear();
            if (m_probe)
                m_probe->cancel();
        }
        setPresent(false);
        return;
    }
    // A check starts only when the card appears or its accounts change. copyPhase() writes to the
    // store and so brings control back here; restarting on each call would launch a new check for
    // every phase of the last one.
    const bool restart = !m_showing || confirm->ids != m_shownIds;
    // Both fields are set before the probe starts, because copyPhase() ignores phases while
    // m_showing is false.
    m_showing = true;
    m_shownIds = confirm->ids;
    render(*confirm);
    setPresent(true);
    if (restart && !m_probe)
        makeProbe();
    if (restart && m_probe) {
        // A new list of accounts: a new live check, and its phase copied in.
        m_probe->start();
        copyPhase();
    }
}

void RenewConfirmLayer::makeProbe()
{
    // Over the balance centre the store's renewal engine was made with (the
    // period's) and the store's clock, on the first confirmation shown.
    BalanceCenter *center = RenewalEngine::of(*m_store).balanceCenter();
    // Without a balance centre the card works on with the stored balance, and the next restart
    // tries again to make a probe.
    if (!center)
        return;
    // The layer is the parent, so the probe is still alive when the destructor cancels it and is
    // deleted afterwards.
    auto *own = new LiveBalanceProbe(*center, m_store->clock(), this);
    own->timeoutSeconds = 3;
    m_probe = own;
    connect(m_probe, &LiveBalanceProbe::phaseChanged, this, &RenewConfirmLayer::copyPhase);
}

void RenewConfirmLayer::render(const RenewConfirm &confirm)
{
    m_title->setText(confirm.title());
    m_title->setAccessibleName(confirm.title());
    // The names line needs at least two accounts; the spoken warning below uses the same bound.
    m_accounts->setVisible(confirm.ids.size() >= 2);
    m_accounts->setText(confirm.namesCaption());
    m_accounts->setAccessibleName(confirm.namesCaption());
    m_cost->setText(confirm.costText());
    m_cost->setAccessibleName(confirm.costText());
    m_spinner->setVisible(confirm.live && confirm.live->isChecking());
    m_balance->setText(confirm.balanceText());
    setTextColor(m_balance, balanceColor(confirm));
    m_balanceLine->setAccessibleName(confirm.balanceText());
    // Recharge and confirm exclude each other: a short balance shows the hint and the recharge
    // button and takes the charging button away.
    const bool isShort = confirm.isShort();
    m_hint->setVisible(isShort);
    m_recharge->setVisible(isShort);
    m_ok->setVisible(!isShort);
    const QString okTitle = QStringLiteral("确认扣 ") + formatTokenAmount(confirm.cost()) + QStringLiteral(" 词元");
    m_ok->setTitle(okTitle);
    m_ok->setAccessibleName(okTitle);
    // Read as a dialog: the question, then what it charges (and, when short,
    // that nothing was charged).
    QStringList warning;
    if (confirm.ids.size() >= 2)
        warning.append(confirm.namesCaption());
    warning.append(confirm.costText());
    if (isShort)
        warning.append(m_hint->text());
    setQuestion(confirm.title(), warning.join(QLatin1Char('\n')));
}

// Works on a copy of the pending confirmation and hands it back through the store, so that the
// store's copy stays the one that is rendered.
void RenewConfirmLayer::copyPhase()
{
    if (!m_showing || !m_store || !m_probe || !m_store->renewConfirm())
        return;
    RenewConfirm confirm = *m_store->renewConfirm();
    // The pending confirmation may belong to another host, whose layer has its own probe phase to
    // report.
    if (hostFor(confirm.scope) != m_host)
        return;
    const LiveBalanceProbe::Phase phase = m_probe->phase();
    confirm.live = phase;
    // A fresh phase replaces the stored balance; a stale one only fills a gap. With 800 stored, a
    // stale 500 leaves 800, while a fresh 500 makes it 500.
    if (phase.isFresh())
        confirm.balance = phase.balance();
    else if (phase.isStale() && !confirm.balance && phase.balance())
        confirm.balance = phase.balance();
    // Writing only a real difference ends the circle of store change, refresh() and copyPhase().
    if (confirm != *m_store->renewConfirm())
        m_store->setRenewConfirm(confirm);
}

void RenewConfirmLayer::balanceClicked()
{
    if (!m_store || !m_store->renewConfirm() || !m_probe)
        return;
    const std::optional<LiveBalanceProbe::Phase> &live = m_store->renewConfirm()->live;
    // Only a stale result can be retried by a click; during a check or after a fresh result the
    // click does nothing.
    if (live && live->isStale()) {
        m_probe->start();
        copyPhase();
    }
}

void RenewConfirmLayer::confirmClicked()
{
    if (!m_store)
        return;
    // The coroutine takes the guarded engine pointer and m_onDone by value, so it does not depend
    // on this layer while the renewal runs.
    spawn(confirmAndReport(QPointer<RenewalEngine>(&RenewalEngine::of(*m_store)), m_onDone), "RenewConfirm.confirm");
}

// Has the same effect on the store as the cancel button: the confirmation is dropped and no
// renewal starts.
void RenewConfirmLayer::backdropClicked()
{
    if (m_store)
        m_store->setRenewConfirm(std::nullopt);
}

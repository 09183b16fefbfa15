/*
 * Runs a dialog for one account whose tab body is thrown away and built anew from current state
 * instead of being updated in place. Switching tabs rebuilds at once, while store signals and
 * finished loads go through a queued redraw that merges bursts and touches only the overview and
 * subscription tabs. Loads are coroutines that check after their waits whether the sheet still
 * lives before they write its members. Renewal starts from the subscription tab, is confirmed in a
 * layer above the body, and reports back through a callback that sets the notice and reads the
 * month again.
 */
#include "accountsui/AccountSheet.h"

#include "accounts/AccountsStore.h"
#include "accounts/RenewConfirmLayer.h"
#include "accounts/RenewalEngine.h"
#include "accounts/RenewalLayers.h"
#include "accountsui/AccountOverviewPage.h"
#include "accountsui/AccountsTexts.h"
#include "accountsui/AccountsWidgets.h"
#include "client/APIError.h"
#include "ui/AccountAvatarView.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/ElidedLabel.h"
#include "ui/Buttons.h"
#include "ui/PlainLabel.h"
#include "ui/RoundCloseButton.h"
#include "ui/RoundedBox.h"
#include "ui/SegmentedControl.h"
#include "client/Spawn.h"
#include "client/Texts.h"
#include "ui/Sheet.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"
#include "credits/BalanceCenter.h"
#include "persona/PersonaWidgets.h"
#include "videolaunch/MaterialLabels.h"
#include "videoservice/VideoService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace AccountsWidgets;

namespace {

// Gives the order of the segments and the set that tabFromRawValue searches; a tab left out here
// can be neither clicked nor parsed.
const QList<AccountSheet::Tab> kTabs{AccountSheet::Tab::overview, AccountSheet::Tab::persona, AccountSheet::Tab::prefs,
                                     AccountSheet::Tab::sub};

} // namespace

AccountSheet::AccountSheet(AccountsStore *store, TPAccount target, std::shared_ptr<VideoService> video, Tab initialTab,
                           AccountsSheetHooks hooks, BalanceCenter *balance, Clock *clock, bool scriptedMode,
                           QWidget *parent)
    : Sheet(parent)
    , m_store(store)
    , m_target(std::move(target))
    , m_video(std::move(video))
    , m_initialTab(initialTab)
    , m_hooks(std::move(hooks))
    , m_balance(balance)
    , m_clock(Clock::required(clock, "AccountSheet"))
    , m_tab(initialTab)
{
    Sheet::prepare(this, QStringLiteral("acct.sheet"), m_target.nickname, kWidth, kHeight);
    auto *column = bareColumn(this, 0);

    // The store's record may be newer than the target passed in, so the header is built from
    // account().
    const TPAccount shown = account();
    auto *header = new QHBoxLayout();
    header->setContentsMargins(20, 17, 20, 0);
    header->setSpacing(10);
    header->addWidget(new AccountAvatarView(shown.avatar, shown.nickname, 34, AccountAvatarView::Fallback::gradient(),
                                            scriptedMode, 13, shown.id, this));
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    // Title and note start empty; refreshHeader() fills them at the end of the constructor.
    m_title = makeElidedLabel(QString(), designFont(15, QFont::Bold), DSColor::ink(), this);
    m_title->setObjectName(QStringLiteral("acct.sheet.header.title"));
    m_note = makeLabel(QString(), 11, QFont::Normal, DSColor::inkMuted(), this);
    m_note->setObjectName(QStringLiteral("acct.sheet.header.note"));
    titles->addWidget(m_title);
    titles->addWidget(m_note);
    header->addLayout(titles, 1);
    QAbstractButton *close = roundCloseButton(QStringLiteral("acct.sheet.close"), this);
    // reject is virtual, so this click reaches AccountSheet::reject() and first cancels a
    // confirmation that is showing, just as Escape does.
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);

    m_tabs = new SegmentedControl(this);
    m_tabs->setFont(designFont(12));
    m_tabs->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (const Tab tab : kTabs)
        m_tabs->addSegment(tabLabel(tab), int(tab), QStringLiteral("acct.sheet.tab.") + tabRawValue(tab));
    // The segment's value is the int of its Tab, as given to addSegment, so the cast back is
    // exact.
    connect(m_tabs, &SegmentedControl::chosen, this, [this](int tab) { selectTab(Tab(tab)); });
    auto *tabLine = new QHBoxLayout();
    tabLine->setContentsMargins(20, 13, 20, 0);
    tabLine->addWidget(m_tabs);
    tabLine->addStretch(1);
    column->addLayout(tabLine);

    m_content = new QVBoxLayout();
    m_content->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_content, 1);

    // Without a store there is nothing to renew: the layers stay empty, m_confirmLayer is null,
    // and its later uses test for that.
    const RenewalLayers layers = m_store ? mountRenewalLayers(this, *m_store, RenewConfirm::Host::accountSheet,
                                                              [this](bool ok) { renewalFinished(ok); })
                                         : RenewalLayers();
    m_confirmLayer = layers.confirm;

    if (m_store) {
        auto queue = [this]() { rerender(); };
        // A changed list may bring a new nickname, so the header is refreshed at once, on any tab;
        // the body waits for the queued redraw.
        connect(m_store, &AccountsStore::accountsChanged, this, [this, queue]() {
            refreshHeader();
            queue();
        });
        connect(m_store, &AccountsStore::overviewsChanged, this, queue);
        connect(m_store, &AccountsStore::subscriptionsChanged, this, queue);
        connect(m_store, &AccountsStore::subErrorsChanged, this, queue);
        connect(m_store, &AccountsStore::renewingChanged, this, queue);
    }
    // The sheet is drawn first from what the store already holds, then the loads start and redraw
    // it as results arrive. The header, tab bar and content layout must exist before these calls.
    refreshHeader();
    refreshTabs();
    buildBody();
    spawn(openingLoad(), "AccountSheet.open");
}

AccountSheet::~AccountSheet()
{
    // Ends the lifetime before the members go, so a load still waiting finds its guard false and
    // stops without touching the sheet.
    m_lifetime.end();
}

QString AccountSheet::tabRawValue(Tab tab)
{
    // These strings are part of object names and the input of tabFromRawValue, so the two
    // directions must stay in step. The sub case leaves the switch for the final return, which
    // gives every path a value without a default that would hide a new tab from compiler warnings.
    switch (tab) {
    case Tab::overview:
        return QStringLiteral("overview");
    case Tab::persona:
        return QStringLiteral("persona");
    case Tab::prefs:
        return QStringLiteral("prefs");
    case Tab::sub:
        break;
    }
    return QStringLiteral("sub");
}

std::optional<AccountSheet::Tab> AccountSheet::tabFromRawValue(const QString &raw)
{
    // The match is exact and case-sensitive: "sub" gives Tab::sub, while "Sub" gives nothing.
    for (const Tab tab : kTabs) {
        if (tabRawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

QString AccountSheet::tabLabel(Tab tab)
{
    switch (tab) {
    case Tab::overview:
        return QStringLiteral("概览");
    case Tab::persona:
        return QStringLiteral("人设与对标");
    case Tab::prefs:
        return QStringLiteral("生成偏好");
    case Tab::sub:
        break;
    }
    return QStringLiteral("订阅");
}

TPAccount AccountSheet::account() const
{
    if (m_store) {
        // Returns a copy, so the caller's account outlives later changes to the store's list. The
        // target stands in when the store is gone or no longer lists the id.
        for (const TPAccount &a : m_store->accounts()) {
            if (a.id == m_target.id)
                return a;
        }
    }
    return m_target;
}

QString AccountSheet::sheetTitle() const
{
    const QString name = account().nickname;
    // The overview shows the bare nickname; on the subscription tab the nickname A becomes "A ·
    // 订阅".
    return m_tab == Tab::overview ? name : name + QStringLiteral(" · ") + tabLabel(m_tab);
}

QString AccountSheet::tabHint() const
{
    switch (m_tab) {
    case Tab::overview:
        // Only this note depends on the account; the other tabs have fixed text.
        return overviewNote(account());
    case Tab::persona:
        return QStringLiteral("这里决定「复刻爆款 / 我的想法 / 随机写」用谁的人设去写");
    case Tab::prefs:
        return QStringLiteral("批量发起视频时自动用这里的默认,不用逐次选");
    case Tab::sub:
        break;
    }
    return QStringLiteral("到期账号在这里续");
}

void AccountSheet::selectTab(Tab tab)
{
    // Must be set first, as the three calls below all read it. Choosing the current tab again also
    // rebuilds its body.
    m_tab = tab;
    refreshHeader();
    refreshTabs();
    buildBody();
}

void AccountSheet::reject()
{
    // Escape first cancels a confirmation card that is showing.
    if (m_confirmLayer && m_confirmLayer->isVisible()) {
        // Clicking the layer's own button runs its normal cancel path instead of merely hiding it.
        // If no such button is found, the sheet closes as usual.
        if (auto *cancel = m_confirmLayer->findChild<QAbstractButton *>(QStringLiteral("accounts.renewConfirm.cancel"))) {
            cancel->click();
            return;
        }
    }
    QDialog::reject();
}

void AccountSheet::refreshHeader()
{
    m_title->setFullText(sheetTitle());
    // The visible title may be shortened, so the whole text is also given as the accessibility
    // value.
    setAccessibilityValue(m_title, sheetTitle());
    m_note->setText(tabHint());
    setAccessibilityValue(m_note, m_note->text());
}

void AccountSheet::refreshTabs()
{
    m_tabs->setCurrent(int(m_tab));
    for (const Tab tab : kTabs)
        setAccessibilityValue(m_tabs->choice(int(tab)), selectionStateText(tab == m_tab));
}

QScrollArea *AccountSheet::scrolled(QWidget *content)
{
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the scroll area; setWidget then makes the scroll area
    // its owner.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(content);
    return scroll;
}

void AccountSheet::buildBody()
{
    // The old body may be the sender of the signal being handled, for example when a link on the
    // overview calls selectTab. deleteLater keeps it alive until that handler has returned, and
    // hiding it stops it from showing beside the new body in the meantime.
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
        m_body = nullptr;
    }
    const TPAccount current = account();
    QWidget *body = nullptr;
    switch (m_tab) {
    case Tab::overview:
        body = scrolled(makeOverview());
        break;
    case Tab::sub:
        body = scrolled(buildSubscription());
        break;
    case Tab::persona: {
        body = new QWidget(this);
        auto *pad = new QVBoxLayout(body);
        pad->setContentsMargins(20, 14, 20, 20);
        // The hook's widget may hold its callback longer than the sheet lives, so the callback
        // goes through a guarded pointer.
        QPointer<AccountSheet> self(this);
        // The hook may be unset or return null; the tab is then an empty padded body. Unlike the
        // other three tabs, this one is not wrapped in a scroll area here.
        if (m_hooks.makePersonaTab) {
            QWidget *persona = m_hooks.makePersonaTab(body, m_store, current, [self]() {
                if (self)
                    self->selectTab(Tab::overview);
            });
            if (persona)
                pad->addWidget(persona, 1);
        }
        pad->addStretch(0);
        break;
    }
    case Tab::prefs: {
        auto *inner = new QWidget(this);
        auto *pad = new QVBoxLayout(inner);
        pad->setContentsMargins(0, 0, 0, 0);
        QPointer<AccountSheet> self(this);
        if (m_hooks.makePrefsTab) {
            // The first callback only returns to the overview; the second also announces the save
            // and reads the preferences again.
            QWidget *prefs = m_hooks.makePrefsTab(
                inner, current, m_video,
                [self]() {
                    if (self)
                        self->selectTab(Tab::overview);
                },
                [self]() {
                    if (self)
                        self->savedPrefs();
                });
            if (prefs)
                pad->addWidget(prefs);
        }
        // Takes the spare height, so that short content stays at the top.
        pad->addStretch(1);
        body = scrolled(inner);
        break;
    }
    }
    body->setObjectName(QStringLiteral("acct.sheet.body.") + tabRawValue(m_tab));
    m_body = body;
    m_content->addWidget(body, 1);
    // A new child widget is stacked above its older siblings, so without this the fresh body would
    // cover an open confirmation.
    if (m_confirmLayer)
        m_confirmLayer->raise();
}

void AccountSheet::rerender()
{
    // Joins bursts: three store signals before the next pass of the event loop cause one rebuild,
    // not three. The queued call is bound to this, so Qt drops it if the sheet is destroyed first.
    if (m_rerenderQueued)
        return;
    m_rerenderQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // Cleared before building, so that a change raised during the build can queue another
            // pass.
            m_rerenderQueued = false;
            // The tab is checked when the call runs, not when it was asked for. The persona and
            // preferences bodies are left alone, since a rebuild would discard whatever the user
            // has entered in them.
            if (m_tab == Tab::overview || m_tab == Tab::sub)
                buildBody();
        },
        Qt::QueuedConnection);
}

QWidget *AccountSheet::makeOverview()
{
    auto *page = new AccountOverviewPage(*this, m_store, m_clock);
    connect(page, &AccountOverviewPage::personaRequested, this, [this]() { selectTab(Tab::persona); });
    connect(page, &AccountOverviewPage::prefsRequested, this, [this]() { selectTab(Tab::prefs); });
    connect(page, &AccountOverviewPage::subscriptionRequested, this, [this]() { selectTab(Tab::sub); });
    // The sheet stays open for this request, while the next two close it before they emit.
    connect(page, &AccountOverviewPage::avatarAssetsRequested, this,
            [this]() { Q_EMIT avatarAssetsRequested(account()); });
    connect(page, &AccountOverviewPage::writeCopyRequested, this,
            [this]() { closeThen(&AccountSheet::writeCopyRequested); });
    connect(page, &AccountOverviewPage::outputsRequested, this,
            [this]() { closeThen(&AccountSheet::outputsRequested); });
    connect(page, &AccountOverviewPage::removeRequested, this, [this]() {
        // Kept in the sheet because the page is replaced by the redraw; the new page can read it
        // through removeNotice().
        m_removeNotice = QStringLiteral("移除账号还没开放:桌面端和手机小程序都还不能自己移除。");
        rerender();
    });
    return page;
}

// request points to one of the sheet's own signals, which lets both closing requests share this
// path.
void AccountSheet::closeThen(void (AccountSheet::*request)(const TPAccount &))
{
    // The sheet closes first; closing may end it, and its request then goes
    // nowhere.
    const TPAccount current = account();
    // The account was copied above and the sheet is watched from here, because after accept() no
    // member may be read until self has been tested.
    QPointer<AccountSheet> self(this);
    accept();
    if (self)
        Q_EMIT(self->*request)(current);
}

QWidget *AccountSheet::buildSubscription()
{
    const quint64 id = account().id;
    const QDateTime now = m_clock->now();
    // Local copies keep the whole page on one state, and entry below points into this copy, so it
    // stays valid while the page is built. Without a store they are empty and the page shows the
    // missing look.
    const QHash<quint64, SubscriptionStatus> subs = m_store ? m_store->subscriptions() : QHash<quint64, SubscriptionStatus>();
    const QHash<quint64, QString> errors = m_store ? m_store->subErrors() : QHash<quint64, QString>();
    const QSet<quint64> renewing = m_store ? m_store->renewing() : QSet<quint64>();
    const auto entry = subs.constFind(id);
    // No entry means the subscription is not known, which is kept apart from one that has expired.
    // It picks the neutral colours below; a known one is red on alarm and green otherwise.
    const bool missing = entry == subs.constEnd();
    const bool alarm = !missing && subscriptionAlarm(*entry, now);
    // Renewing needs a known subscription with a nonzero status and no renewal already running for
    // this account. The order matters: entry may be read only once missing is ruled out.
    const bool canRenew = !missing && entry->status != 0 && !renewing.contains(id);

    auto *page = new QWidget();
    auto *stack = new QVBoxLayout(page);
    stack->setContentsMargins(20, 14, 20, 20);
    stack->setSpacing(0);

    const QColor cardFill = missing ? DSColor::hairline() : alarm ? DSColor::dangerTint() : DSColor::successTint();
    auto *status = new RoundedBox(cardFill, 11, page);
    status->setObjectName(QStringLiteral("acct.sheet.sub.card"));
    auto *statusCol = new QVBoxLayout(status);
    statusCol->setContentsMargins(14, 12, 14, 12);
    statusCol->setSpacing(3);
    const QColor titleColor = missing ? DSColor::inkTertiary() : alarm ? DSColor::danger() : DSColor::successDeep();
    statusCol->addWidget(valued(makeLabel(subscriptionLine(subs, errors, id, now), 12.5, QFont::Bold, titleColor, status),
                                QStringLiteral("acct.sheet.sub.status")));
    QLabel *detail = makeWrappedLabel(subscriptionDetailText(subs, errors, id), 11, QFont::Normal,
                                      alarm ? DSColor::danger() : DSColor::inkTertiary(), status);
    detail->setObjectName(QStringLiteral("acct.sheet.sub.detail"));
    statusCol->addWidget(detail);
    stack->addWidget(status);

    auto *priceRow = new QHBoxLayout();
    priceRow->setContentsMargins(2, 12, 2, 12);
    auto *priceText = new QVBoxLayout();
    priceText->setSpacing(2);
    priceText->addWidget(makeLabel(QStringLiteral("账号订阅 · 每号每月"), 13.5, QFont::Bold, DSColor::ink(), page));
    priceText->addWidget(makeLabel(QStringLiteral("自动分析更新 + 生成资格"), 11, QFont::Normal, DSColor::inkMuted(), page));
    priceRow->addLayout(priceText);
    priceRow->addStretch(1);
    priceRow->addSpacing(8);
    priceRow->addWidget(makeLabel(formatTokenAmount(kAccountMonthPrice), 17, QFont::Bold, DSColor::ink(), page));
    priceRow->addSpacing(4);
    priceRow->addWidget(makeLabel(QStringLiteral("词元/月"), 11, QFont::Normal, DSColor::inkMuted(), page));
    stack->addLayout(priceRow);

    auto *auto_ = new RoundedBox(Qt::transparent, 10, page);
    auto_->setOutline(DSColor::hairline());
    auto *autoRow = new QHBoxLayout(auto_);
    autoRow->setContentsMargins(13, 10, 13, 10);
    autoRow->setSpacing(10);
    autoRow->addWidget(makeLabel(QStringLiteral("自动续费"), 12.5, QFont::Normal, DSColor::inkTertiary(), auto_));
    autoRow->addWidget(makeLabel(QStringLiteral("余额够就自动扣,矩阵号多不用逐个盯"), 11, QFont::Normal, DSColor::inkMuted(), auto_));
    autoRow->addStretch(1);
    autoRow->addSpacing(6);
    // Automatic renewal is shown as a plain chip with no control behind it, so nothing here can
    // switch it on.
    QWidget *closed = chip({QStringLiteral("暂未开放"), DSColor::inkMuted(), DSColor::hairline()}, auto_);
    closed->setObjectName(QStringLiteral("acct.sheet.sub.autorenew"));
    setAccessibilityValue(closed, QStringLiteral("暂未开放"));
    autoRow->addWidget(closed);
    stack->addWidget(auto_);

    stack->addSpacing(14);
    // Title, look, enabled state and accessibility value all come from the same copies. They
    // change only when the page is rebuilt, which renewingChanged queues.
    LabelButton *renew = Buttons::make(renewButtonTitle(subs, renewing, id, now), actionLook(canRenew),
                                       QStringLiteral("acct.sheet.sub.renew"), page);
    renew->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    renew->setFixedHeight(42);
    renew->setEnabled(canRenew);
    setAccessibilityValue(renew, renewButtonValue(subs, renewing, id, now));
    QPointer<AccountSheet> self(this);
    connect(renew, &QAbstractButton::clicked, this, [self, id]() {
        // The store can go away while the sheet stays open, so it is tested at the click and not
        // only when the page was built.
        if (!self || !self->m_store)
            return;
        // Drops the notice of an earlier renewal, so that it isn't taken for the result of this
        // one.
        self->m_renewNotice.reset();
        // An unknown balance is passed on as no value, not as zero.
        const std::optional<qint64> tokens = self->m_balance ? self->m_balance->tokens() : std::nullopt;
        RenewalEngine::of(*self->m_store).askRenew(RenewConfirm::Scope::sheet, {id}, tokens);
        self->rerender();
    });
    stack->addWidget(renew);
    // An error takes precedence over a success notice, so at most one of the two lines appears.
    if (errors.contains(id)) {
        stack->addSpacing(8);
        stack->addWidget(valued(makeLabel(errors.value(id), 11, QFont::Normal, DSColor::danger(), page),
                                QStringLiteral("acct.sheet.sub.error")));
    } else if (m_renewNotice) {
        stack->addSpacing(8);
        stack->addWidget(valued(makeLabel(*m_renewNotice, 11, QFont::Normal, DSColor::successDeep(), page),
                                QStringLiteral("acct.sheet.sub.notice")));
    }
    stack->addSpacing(9);
    QLabel *foot1 = makeLabel(QStringLiteral("批量续费在「账号」列表底部批量操作条里"), 11, QFont::Normal, DSColor::inkMuted(), page);
    foot1->setAlignment(Qt::AlignHCenter);
    stack->addWidget(foot1);
    stack->addSpacing(5);
    QLabel *foot2 = makeLabel(QStringLiteral("自动续费暂未开放,到期请手动续(后端尚无自动续费能力)"), 10.5, QFont::Normal,
                              DSColor::inkMuted(), page);
    foot2->setAlignment(Qt::AlignHCenter);
    stack->addWidget(foot2);
    // Collects the spare height below the footnotes and keeps the page at the top.
    stack->addStretch(1);
    return page;
}

// ---- loads ----

QCoro::Task<void> AccountSheet::openingLoad()
{
    // Taken before the first wait, because after a wait the sheet may be gone and only locals such
    // as this guard may be read.
    const auto alive = m_lifetime.guard();
    QPointer<AccountsStore> store = m_store;
    const quint64 id = m_target.id;
    m_tab = m_initialTab;
    m_removeNotice.reset();
    m_prefsLoaded = false;
    if (store) {
        // The three loads run one after another. Results of the first two reach the page through
        // the store's signals, not through a return value.
        co_await store->loadOverview(id, m_clock->now());
        // The next call needs the store as well as the sheet. After that call only the sheet
        // matters, since loadPrefs() doesn't use the store.
        if (!alive || !store)
            co_return;
        co_await store->loadSubscription(id);
        if (!alive)
            co_return;
    }
    co_await loadPrefs();
}

QCoro::Task<void> AccountSheet::loadPrefs()
{
    const auto alive = m_lifetime.guard();
    // A local share keeps the service alive across the waits, even if the sheet and its own share
    // are gone.
    const std::shared_ptr<VideoService> video = m_video;
    const CancelToken token = m_lifetime.token();
    const quint64 id = account().id;
    // Marks the preferences as unread before the first wait, so a redraw during the load can tell
    // waiting from a result. Without a video service it stays that way.
    m_prefsLoaded = false;
    m_voiceOrdinal.reset();
    rerender();
    if (!video)
        co_return;

    // A failed avatar list is tolerated: it stays empty and the load goes on. Only a cancellation
    // ends the load here.
    std::optional<QList<AvatarItem>> avatars;
    try {
        avatars = co_await video->listAvatars(token);
    } catch (const std::exception &error) {
        if (isCancellation(error))
            co_return;
    }
    if (!alive)
        co_return;
    // Stored before the preferences arrive, so a redraw queued by the store can already use it.
    m_avatars = avatars;

    GenPrefs prefs;
    try {
        prefs = co_await video->fetchGenPrefs(id, token);
    } catch (const std::exception &error) {
        // The sheet is tested inside this handler because the handler itself writes members. The
        // other handlers write none and leave the test to the line after their try block.
        if (isCancellation(error) || !alive)
            co_return;
        // Loaded with no preferences is how a failed read is told apart from one still under way.
        m_prefs.reset();
        m_prefsLoaded = true;
        rerender();
        co_return;
    }
    if (!alive)
        co_return;
    // An avatar id of 0 means none is set, so the account's default is put in its place. If the
    // preferences say 0 and the default is 12, the detail of 12 is read and prefs() reports 12. If
    // the default can't be read, the id stays 0 and the detail step is skipped.
    if (prefs.avatarId == 0) {
        try {
            prefs.avatarId = co_await video->fetchAccountDefaultAvatar(id, token);
        } catch (const std::exception &error) {
            if (isCancellation(error))
                co_return;
        }
        if (!alive)
            co_return;
    }
    std::optional<int> ordinal;
    if (prefs.avatarId != 0) {
        try {
            const AvatarDetail detail = co_await video->fetchAvatarDetail(prefs.avatarId, token);
            // The leading :: is needed, as the member voiceOrdinal() would otherwise hide the free
            // function. On failure the ordinal stays empty and the preferences are still shown.
            ordinal = ::voiceOrdinal(detail.voices, prefs.voiceAssetId);
        } catch (const std::exception &error) {
            if (isCancellation(error))
                co_return;
        }
        if (!alive)
            co_return;
    }
    // Set together after the last wait, with nothing suspending in between, so a redraw sees the
    // preferences and the voice ordinal of the same load.
    m_voiceOrdinal = ordinal;
    m_prefs = prefs;
    m_prefsLoaded = true;
    rerender();
}

void AccountSheet::renewalFinished(bool ok)
{
    // A failure clears the notice; the reason, if the store has one, comes from its subscription
    // errors when the page is built.
    m_renewNotice = ok ? std::optional<QString>(renewedNotice()) : std::nullopt;
    rerender();
    // The month is read again whatever the outcome, and the store's signal then queues a further
    // redraw.
    if (m_store)
        spawn(m_store->loadOverview(m_target.id, m_clock->now()), "AccountSheet.renewed");
}

void AccountSheet::savedPrefs()
{
    Q_EMIT prefsSaved();
    // A QCoro task runs at once up to its first wait, so the preferences are already marked unread
    // when the next line builds the overview.
    spawn(loadPrefs(), "AccountSheet.prefsSaved");
    selectTab(Tab::overview);
}

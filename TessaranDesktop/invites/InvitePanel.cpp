/*
 * Builds the invite column once, then keeps it in step with the store: clicks and edits go to the
 * store, its changed signal runs render, and render writes the store's state back into the same
 * widgets. Pending rows are matched to the new list by token, so row widgets survive a refresh,
 * while the lazy column asks for missing ones by index. Show and hide events decide whether the
 * panel is present, and presence starts and stops loading and polling. Store calls that take time
 * run as spawned coroutines, so the panel may be gone when one resumes.
 */
#include "invites/InvitePanel.h"

#include "ui/ActivityIndicator.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/Graphemes.h"
#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "ui/MenuButton.h"
#include "ui/NoticeBand.h"
#include "ui/TextField.h"
#include "ui/LazyColumn.h"
#include "ui/PlainLabel.h"
#include "ui/RoundedBox.h"
#include "client/Spawn.h"
#include "client/Texts.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"
#include "invites/InvitePanelParts.h"
#include "invites/InviteStore.h"
#include "invites/InviteTitles.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

const QString kHeadline = QStringLiteral("批量建数字人");
const QString kSteps = QStringLiteral(
    "出镜人手机扫码后要做的 3 步（约 5 分钟）：① 真人认证 + 拍 3 张上半身特写（正面/左右斜 45°）——定人脸，以后不用再拍；"
    "② 传 1 张全身正面照——定身形和服装，以后换形象只换这张；③ 录 15 秒声音——定音色");
const QString kFootnote = QStringLiteral(
    "二维码 24 小时有效 · 出镜人用自己的手机号登录小程序,建好的数字人落在你的账号下 · 完成后即可进批量生视频");
const QString kEmpty = QStringLiteral("还没有发出去的码。生成一张,把二维码发给出镜人就行。");

// The generate button: primary, greyed while a code is being made.
LabelButton::Look generateLook(bool creating)
{
    LabelButton::Look look = Buttons::primary(Buttons::Size{12, QFont::DemiBold, 0, 7, 9});
    if (creating)
        look.fill = DSColor::inkFaint();
    return look;
}

// A pager arrow: the text kind, brand while it can turn the page.
LabelButton::Look pagerLook(bool enabled)
{
    // The arrows have a fixed size of 22 by 20, so the look adds no padding that would take room
    // from the glyph.
    LabelButton::Look look = Buttons::text(enabled ? DSColor::brand() : DSColor::inkFaint(), 14, QFont::Bold);
    look.hPadding = 0;
    look.vPadding = 0;
    return look;
}

// The code's actions: outlined on the surface while there is a code, a flat
// grey fill otherwise.
LabelButton::Look codeActionLook(bool enabled)
{
    LabelButton::Look look = Buttons::outlined(Buttons::Size{11.5, QFont::Medium, 0, 7, 8});
    look.fill = enabled ? DSColor::surface() : DSColor::hairline();
    look.text = enabled ? DSColor::inkSecondary() : DSColor::inkFaint();
    // An empty border means no outline at all, which leaves the disabled button as a plain grey
    // block.
    look.border = enabled ? std::optional<QColor>(DSColor::stroke()) : std::nullopt;
    return look;
}

// A wrapped label on a rounded fill; the box goes with the label's visibility.
RoundedBox *boxAround(QLabel *label, const QColor &fill, qreal radius, QWidget *parent)
{
    auto *box = new RoundedBox(fill, radius, parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    // The label becomes the box's child, so renderPending can reach the box as the label's
    // parentWidget and hide fill and text together.
    label->setParent(box);
    layout->addWidget(label);
    return box;
}

void setLookIfChanged(LabelButton *button, const LabelButton::Look &look)
{
    // Font and padding are not compared, so a look that differs in those alone would be dropped.
    // That holds for the looks above, whose two states differ only in fill, text colour or border.
    const LabelButton::Look &now = button->look();
    if (now.fill == look.fill && now.text == look.text && now.border == look.border)
        return;
    button->setLook(look);
}

QString firstEightOf(const QString &token)
{
    return leftGraphemes(token, 8);
}

} // namespace

InvitePanel::InvitePanel(std::shared_ptr<InviteStore> store, QList<TPAccount> accounts, Clock *clock, QWidget *parent)
    : QFrame(parent)
    , m_store(std::move(store))
    , m_accounts(std::move(accounts))
    , m_clock(Clock::required(clock, "InvitePanel"))
{
    setObjectName(QStringLiteral("invite.panel"));
    setAccessibleDescription(QString());
    setFixedWidth(panelWidth);
    setAttribute(Qt::WA_TranslucentBackground, false);

    auto *outer = new QVBoxLayout(this);
    // The margin of 2 keeps the scroll area off the edge, where paintEvent draws a border of up to
    // 2 during a flash.
    outer->setContentsMargins(2, 2, 2, 2);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("invite.scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width, and with the horizontal bar off the wrapped labels
    // have to break within it.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No style sheet here: it would style every row below it, slowly.
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    // Made without a parent: setWidget below hands it to the scroll area, which owns it from then
    // on. The parts are built in order, and buildPending needs m_scroll to exist already.
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("invite.column"));
    column->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(15, 13, 15, 15);
    layout->setSpacing(0);
    layout->addWidget(buildHeader(column));
    layout->addSpacing(11);
    layout->addWidget(buildForm(column));
    layout->addWidget(buildCodeArea(column));
    layout->addSpacing(15);
    layout->addWidget(buildPending(column));
    layout->addSpacing(13);
    auto *footnote = makeWrappedLabel(kFootnote, 11, QFont::Normal, DSColor::brandDeep(), column, QStringLiteral("invite.footnote"));
    footnote->setContentsMargins(11, 10, 11, 10);
    layout->addWidget(boxAround(footnote, DSColor::brandTint(), 10, column));
    // Spare height collects at the bottom, so the sections keep their own heights in a tall panel.
    layout->addStretch(1);
    m_scroll->setWidget(column);

    m_confirm = new InviteResendConfirm(this);
    connect(m_confirm, &InviteResendConfirm::cancelled, this, [this]() { setPendingResend(std::nullopt); });
    connect(m_confirm, &InviteResendConfirm::confirmed, this, [this]() {
        // The confirm carries no row in its signal; the row is the one kept in m_pendingResend,
        // and without one there is nothing to resend.
        if (!m_pendingResend)
            return;
        // Copied out first, because the next line empties m_pendingResend and closes the question
        // before the resend starts.
        const InviteItem item = *m_pendingResend;
        setPendingResend(std::nullopt);
        spawn(m_store->resend(item), "InvitePanel.resend");
    });

    // Connecting replays nothing, so the constructor ends with a render of its own to show what
    // the store already holds. That render comes last because it touches widgets from all the
    // build methods.
    connect(m_store.get(), &InviteStore::changed, this, &InvitePanel::render);
    connect(m_store.get(), &InviteStore::revealSeqChanged, this, &InvitePanel::scrollToQR);
    rebuildAccountMenu();
    render();
}

InvitePanel::~InvitePanel()
{
    // Ended first, so that a runAppear still waiting finds its guard dead when it resumes and
    // leaves the panel's members alone. The flash timers are cancelled next, since their callbacks
    // capture this.
    m_lifetime.end();
    for (const Clock::TimerId id : std::as_const(m_flashTimers))
        m_clock->cancel(id);
    if (m_appearToken)
        m_appearToken->cancel();
    // The store is shared and may live on, so a poll on behalf of this panel has to end here. When
    // the panel is not present, disappear has already stopped it.
    if (m_present)
        m_store->stopPolling();
}

QWidget *InvitePanel::buildHeader(QWidget *parent)
{
    auto *header = new QWidget(parent);
    auto *layout = bareColumn(header, 3);
    layout->addWidget(makePlainLabel(kHeadline, designFont(14, QFont::Bold), DSColor::ink(), header));
    layout->addWidget(makeWrappedLabel(kSteps, 11.5, QFont::Normal, DSColor::inkMuted(), header, QStringLiteral("invite.steps")));
    return header;
}

QWidget *InvitePanel::buildForm(QWidget *parent)
{
    auto *form = new QWidget(parent);
    auto *layout = bareColumn(form, 7);

    m_labelField = new TextField(11.5, form);
    m_labelField->setObjectName(QStringLiteral("invite.label"));
    m_labelField->setPlaceholderText(QStringLiteral("出镜人备注名(多人用逗号隔开;留空也行)"));
    // textEdited reports the user's typing but not setText, so the text renderForm writes into the
    // field does not come back to the store as an edit.
    connect(m_labelField, &QLineEdit::textEdited, this, [this](const QString &text) { m_store->setLabelInput(text); });
    layout->addWidget(m_labelField);

    // Made without a parent; addLayout below ties it to the form's column.
    auto *options = bareRow(nullptr, 7);
    m_qtyMenu = new MenuButton(MenuButton::Kind::framed, QStringLiteral("invite.qty"), 11.5, form);
    // The number is captured by value, so each entry keeps its own after the loop has moved on.
    for (const qint64 n : kInviteQuantityOptions) {
        QAction *action = m_qtyMenu->menu()->addAction(QString::number(n) + QStringLiteral(" 张"));
        action->setObjectName(QStringLiteral("invite.qty.") + QString::number(n));
        connect(action, &QAction::triggered, this, [this, n]() { m_store->setQty(n); });
    }
    m_acctMenu = new MenuButton(MenuButton::Kind::framed, QStringLiteral("invite.acct"), 11.5, form);
    options->addWidget(m_qtyMenu);
    options->addWidget(m_acctMenu);
    options->addStretch(1);
    layout->addLayout(options);

    m_generate = new LabelButton(QStringLiteral("+ 生成邀请码"), generateLook(false), form);
    m_generate->setObjectName(QStringLiteral("invite.new"));
    m_generate->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_generate, &QAbstractButton::clicked, this, [this]() { spawn(m_store->create(), "InvitePanel.create"); });
    layout->addWidget(m_generate);
    return form;
}

QWidget *InvitePanel::buildCodeArea(QWidget *parent)
{
    auto *area = new QWidget(parent);
    auto *layout = bareColumn(area, 0);

    // The anchor: the QR box with the space above it.
    m_qrSection = new QWidget(area);
    m_qrSection->setObjectName(QStringLiteral("invite.qr"));
    m_qrSection->setAccessibleName(QStringLiteral("邀请二维码"));
    auto *qrLayout = new QHBoxLayout(m_qrSection);
    qrLayout->setContentsMargins(0, 13, 0, 0);
    m_qrBox = new InviteQRBox(m_qrSection);
    m_qrBox->setObjectName(QStringLiteral("invite.qrBox"));
    qrLayout->addWidget(m_qrBox, 0, Qt::AlignHCenter);
    layout->addWidget(m_qrSection);

    m_pagerRow = new QWidget(area);
    m_pagerRow->setObjectName(QStringLiteral("invite.pagerRow"));
    auto *pager = new QHBoxLayout(m_pagerRow);
    // The space above the arrows lies inside the row, so it goes as well when renderCodes hides
    // the row.
    pager->setContentsMargins(0, 8, 0, 0);
    pager->setSpacing(10);
    m_prev = new LabelButton(QStringLiteral("‹"), pagerLook(false), m_pagerRow);
    m_prev->setObjectName(QStringLiteral("invite.prev"));
    m_prev->setFixedSize(22, 20);
    m_pagerText = makePlainLabel(QString(), designFont(11), DSColor::inkTertiary(), m_pagerRow);
    m_pagerText->setObjectName(QStringLiteral("invite.pager"));
    m_next = new LabelButton(QStringLiteral("›"), pagerLook(false), m_pagerRow);
    m_next->setObjectName(QStringLiteral("invite.next"));
    m_next->setFixedSize(22, 20);
    pager->addStretch(1);
    pager->addWidget(m_prev);
    pager->addWidget(m_pagerText);
    pager->addWidget(m_next);
    pager->addStretch(1);
    // There is no range check here: renderCodes disables the arrow at either end of the list, and
    // a disabled button sends no clicks.
    connect(m_prev, &QAbstractButton::clicked, this, [this]() { m_store->selectCode(m_store->codeIndex() - 1); });
    connect(m_next, &QAbstractButton::clicked, this, [this]() { m_store->selectCode(m_store->codeIndex() + 1); });
    layout->addWidget(m_pagerRow);

    auto *actions = new QWidget(area);
    auto *actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 11, 0, 0);
    actionRow->setSpacing(7);
    m_copy = new LabelButton(QStringLiteral("复制邀请链接"), codeActionLook(false), actions);
    m_copy->setObjectName(QStringLiteral("invite.copy"));
    m_export = new LabelButton(QStringLiteral("导出二维码"), codeActionLook(false), actions);
    m_export->setObjectName(QStringLiteral("invite.export"));
    // Both expand with a stretch of 1, so they share the row's width evenly whatever their titles
    // say.
    for (LabelButton *button : {m_copy, m_export}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        actionRow->addWidget(button, 1);
    }
    connect(m_copy, &QAbstractButton::clicked, this, [this]() { m_store->copyCurrentLink(); });
    connect(m_export, &QAbstractButton::clicked, this, [this]() {
        // The dialog may outlive this panel: keep the store through it.
        const std::shared_ptr<InviteStore> store = m_store;
        store->exportCurrentCode();
    });
    layout->addWidget(actions);

    // The error and the notice strip, each with the space above it, both gone
    // while it has no text: the message with a close button (named name +
    // ".close").
    const auto strip = [area, layout](NoticeBand::Kind kind, const QString &name) {
        // renderStrips shows and hides this slot through the notice's parentWidget, which takes
        // the 9 above the strip along. A further widget between the two would leave that gap
        // standing.
        auto *slot = new QWidget(area);
        auto *slotLayout = new QVBoxLayout(slot);
        slotLayout->setContentsMargins(0, 9, 0, 0);
        layout->addWidget(slot);
        auto *notice = new NoticeBand(kind, name, NoticeBand::Style::inCard(), slot);
        notice->addCloseButton(name + QStringLiteral(".close"), QStringLiteral("关闭提示"));
        slotLayout->addWidget(notice);
        return notice;
    };
    m_errorStrip = strip(NoticeBand::Kind::failure, QStringLiteral("invite.error"));
    // Closing clears the message in the store and does not hide the strip itself: a strip hidden
    // only here would come back with the next render, as the store would still have its text.
    connect(m_errorStrip->closeButton(), &QAbstractButton::clicked, this, [this]() { m_store->clearErrorMsg(); });
    m_noticeStrip = strip(NoticeBand::Kind::success, QStringLiteral("invite.notice"));
    connect(m_noticeStrip->closeButton(), &QAbstractButton::clicked, this, [this]() { m_store->clearNotice(); });
    return area;
}

QWidget *InvitePanel::buildPending(QWidget *parent)
{
    auto *pending = new QWidget(parent);
    auto *layout = bareColumn(pending, 0);

    auto *header = bareRow(nullptr, 6);
    m_count = makePlainLabel(QString(), designFont(11.5, QFont::Bold), DSColor::inkMuted(), pending);
    m_count->setObjectName(QStringLiteral("invite.count"));
    m_spinner = new ActivityIndicator(12, pending);
    m_spinner->setObjectName(QStringLiteral("invite.loading"));
    header->addWidget(m_count);
    header->addWidget(m_spinner);
    header->addStretch(1);
    layout->addLayout(header);
    layout->addSpacing(9);

    m_empty = makeWrappedLabel(kEmpty, 11, QFont::Normal, DSColor::inkMuted(), pending, QStringLiteral("invite.empty"));
    m_empty->setContentsMargins(10, 8, 10, 8);
    layout->addWidget(boxAround(m_empty, DSColor::field(), 9, pending));

    // Both callbacks work by index into m_items and m_rowViews, so syncRows has to fill these
    // lists before it tells the column how many rows there are.
    m_rowsBox = new LazyColumn(
        m_scroll, [this](int index, int width) { return measureRow(index, width); },
        [this](int index) { return makeRow(index); }, pending);
    m_rowsBox->setObjectName(QStringLiteral("invite.rows"));
    m_rowsBox->setSpacing(7);
    // The width a row gets inside both margins: 330 less 2 on each side of the panel and 15 on
    // each side of the column, which leaves 296.
    m_rowsBox->setDefaultWidth(panelWidth - 2 * 2 - 2 * 15);
    layout->addWidget(m_rowsBox);
    // Never shown, and no child of the panel.
    m_measureRow = std::make_unique<InviteRowView>(InviteItem());
    return pending;
}

void InvitePanel::setAccounts(QList<TPAccount> accounts)
{
    // An equal list returns early, so the menu is not torn down for nothing.
    if (accounts == m_accounts)
        return;
    m_accounts = std::move(accounts);
    rebuildAccountMenu();
    // Only the form depends on the accounts: the button's title is worked out from the chosen id
    // and this list, so it may change although the store did not.
    renderForm();
}

void InvitePanel::rebuildAccountMenu()
{
    QMenu *menu = m_acctMenu->menu();
    // Clearing deletes the actions the menu owns, and their connections go with them, so no old
    // entry can still set an account.
    menu->clear();
    QAction *none = menu->addAction(QStringLiteral("不指定账号"));
    none->setObjectName(QStringLiteral("invite.acct.none"));
    // An id of 0 tells the store that no account is chosen.
    connect(none, &QAction::triggered, this, [this]() { m_store->setTargetTpaId(0); });
    for (const TPAccount &account : std::as_const(m_accounts)) {
        // Qt reads an ampersand in a menu text as the mark of a shortcut letter, so a nickname
        // holding one has to be adapted first.
        QAction *action = menu->addAction(mnemonicSafe(account.nickname));
        action->setObjectName(QStringLiteral("invite.acct.") + QString::number(account.id));
        // Copied for the lambda, because account refers into m_accounts, which setAccounts
        // replaces.
        const quint64 id = account.id;
        connect(action, &QAction::triggered, this, [this, id]() { m_store->setTargetTpaId(id); });
    }
    // With no accounts the sole entry would be the one for none, so the button is hidden
    // altogether.
    m_acctMenu->setVisible(!m_accounts.isEmpty());
}

// Runs whole on each store change, whatever changed. The parts therefore compare before steps that
// would cost time or disturb the user: the field's text, the button looks and the rows.
void InvitePanel::render()
{
    renderForm();
    renderCodes();
    renderStrips();
    renderPending();
}

void InvitePanel::renderForm()
{
    // An edit travels to the store and may come back here while the user is still typing. Setting
    // the same text again would move the cursor to the end and drop the selection, so equal text
    // is left alone.
    if (m_labelField->text() != m_store->labelInput())
        m_labelField->setText(m_store->labelInput());
    m_qtyMenu->setValue(quantityTitle(m_store->labelInput(), m_store->qty()));
    m_acctMenu->setValue(accountTitle(m_store->targetTpaId(), m_accounts));
    const bool creating = m_store->creating();
    m_generate->setTitle(creating ? QStringLiteral("生成中…") : QStringLiteral("+ 生成邀请码"));
    setLookIfChanged(m_generate, generateLook(creating));
    // Disabled while a code is being made, so a second click cannot start another one meanwhile.
    m_generate->setEnabled(!creating);
}

void InvitePanel::renderCodes()
{
    const std::optional<InviteCode> current = m_store->currentCode();
    // Without a current code the null image brings the placeholder back, and the description below
    // turns empty.
    m_qrBox->setImage(current ? current->image : QImage());
    m_qrSection->setAccessibleDescription(current ? firstEightOf(current->token) : QString());

    const QList<InviteCode> &codes = m_store->codes();
    const int index = m_store->codeIndex();
    m_pagerRow->setVisible(codes.size() >= 2);
    // With fewer than two codes the hidden row keeps its old text and arrows; they are worked out
    // anew before the row is of use again.
    if (codes.size() >= 2) {
        QList<QString> labels;
        labels.reserve(codes.size());
        for (const InviteCode &code : codes)
            labels.append(code.label);
        m_pagerText->setText(pagerText(index, labels));
        // With three codes, index 0 allows only next (0 < 2) and index 2 only previous (2 < 2
        // fails), so a click always lands between 0 and 2.
        const bool canPrev = index >= 1;
        const bool canNext = index < codes.size() - 1;
        m_prev->setEnabled(canPrev);
        setLookIfChanged(m_prev, pagerLook(canPrev));
        m_next->setEnabled(canNext);
        setLookIfChanged(m_next, pagerLook(canNext));
    }

    const bool hasCode = current.has_value();
    // hasCode is tested first because current must not be dereferenced while empty. A code without
    // a valid URL offers the code itself for copying; with no code at all the disabled button
    // keeps the link title.
    m_copy->setTitle(hasCode && !current->validURL() ? QStringLiteral("复制邀请码") : QStringLiteral("复制邀请链接"));
    for (LabelButton *button : {m_copy, m_export}) {
        button->setEnabled(hasCode);
        setLookIfChanged(button, codeActionLook(hasCode));
    }
}

void InvitePanel::renderStrips()
{
    const std::optional<QString> &error = m_store->errorMsg();
    m_errorStrip->parentWidget()->setVisible(error.has_value());
    // A cleared message leaves its text in the hidden strip, and the next message overwrites it.
    if (error)
        m_errorStrip->setText(*error);
    const std::optional<QString> &notice = m_store->notice();
    m_noticeStrip->parentWidget()->setVisible(notice.has_value());
    if (notice)
        m_noticeStrip->setText(*notice);
}

void InvitePanel::renderPending()
{
    const QList<InviteItem> &rows = m_store->rows();
    const QString count = QStringLiteral("待完成清单(") + QString::number(rows.size()) + QStringLiteral(" 人)");
    if (m_count->text() != count)
        m_count->setText(count);
    m_spinner->setVisible(m_store->loading());
    m_empty->parentWidget()->setVisible(rows.isEmpty());
    // Either kind of work turns off the actions of all rows, so it has to be part of what is
    // compared below.
    const bool busy = m_store->creating() || m_store->revealing();
    // A change elsewhere, such as a typed name, leaves this pair equal and the rows untouched.
    // m_rowsShown starts empty, so the first render does sync them.
    const std::pair<quint64, bool> shown{m_store->rowsRevision(), busy};
    if (m_rowsShown != shown) {
        m_rowsShown = shown;
        syncRows(rows, busy);
    }
    // Shown once it knows its rows: showing lays the column out at once.
    m_rowsBox->setVisible(!rows.isEmpty());
}

// Moves from the old list to the new one without remaking widgets. Going from A, B to B, A, C, the
// widgets of B and A, where made, get positions 0 and 1, while C has none yet and adds one to
// m_rowsBuilt.
void InvitePanel::syncRows(const QList<InviteItem> &rows, bool busy)
{

    // Rows are kept by token: a refresh updates texts and order of the rows
    // made, and counts the codes it has not shown before.
    QHash<QString, int> known;
    // Counted and not just noted, so that a token listed twice is matched twice and no more.
    for (const InviteItem &item : std::as_const(m_items))
        ++known[item.token];
    QHash<QString, QList<InviteRowView *>> pool;
    for (InviteRowView *view : std::as_const(m_rowViews)) {
        if (view)
            pool[view->item().token].append(view);
    }
    // Entries start as null and stay so for rows without a widget; makeRow fills them when the
    // column asks.
    QList<InviteRowView *> views(rows.size(), nullptr);
    for (int i = 0; i < rows.size(); ++i) {
        const InviteItem &row = rows.at(i);
        // Indexing adds a 0 for a token not seen before, and the reference lets the decrement
        // reach the map. A token listed once before and twice now uses up its count on the first
        // row and adds to m_rowsBuilt on the second.
        if (int &seen = known[row.token]; seen > 0)
            --seen;
        else
            ++m_rowsBuilt;
        auto found = pool.find(row.token);
        // An empty entry means that earlier rows with the same token have taken its widgets.
        if (found == pool.end() || found->isEmpty())
            continue;
        InviteRowView *view = found->takeFirst();
        view->setItem(row);
        view->setPosition(i);
        view->setBusy(busy);
        views[i] = view;
    }
    for (const QList<InviteRowView *> &left : std::as_const(pool)) {
        for (InviteRowView *view : left) {
            // What remains in the pool belongs to rows no longer listed. Position -1 frees the
            // object name for the row that now has that place.
            view->setPosition(-1);
            view->hide();
            // Deleted later because this refresh may have been set off by a click in this very
            // row, whose handler would still be running.
            view->deleteLater();
        }
    }
    // The three members change together and before setRows, since the column may then ask makeRow
    // and measureRow for rows of the new list.
    m_items = rows;
    m_rowViews = views;
    m_rowsBusy = busy;
    m_rowsBox->setRows(int(rows.size()));
}

QWidget *InvitePanel::makeRow(int index)
{
    // A widget carried over by syncRows is handed back as it is, so its signals are not connected
    // a second time.
    if (InviteRowView *view = m_rowViews.at(index))
        return view;
    auto *view = new InviteRowView(m_items.at(index), m_rowsBox);
    // Reveal and copy link make the same store call and differ in its last argument: false here,
    // true for the link.
    connect(view, &InviteRowView::revealRequested, this,
            [this](const InviteItem &item) { spawn(m_store->reveal(item, false), "InvitePanel.reveal"); });
    connect(view, &InviteRowView::copyLinkRequested, this,
            [this](const InviteItem &item) { spawn(m_store->reveal(item, true), "InvitePanel.copyLink"); });
    connect(view, &InviteRowView::resendRequested, this, &InvitePanel::requestResend);
    view->setPosition(index);
    // A row first made in the middle of a running task must start disabled, as syncRows has
    // already passed on the busy state to the others.
    view->setBusy(m_rowsBusy);
    // Recorded so that syncRows can keep the widget for its token and rowsMade counts it.
    m_rowViews[index] = view;
    return view;
}

int InvitePanel::measureRow(int index, int width)
{
    // Only the progress text wraps: rows with the same text are as tall.
    const InviteItem &item = m_items.at(index);
    // Rows that share a status text at one width share one entry: forty such rows at 296 are laid
    // out once.
    const QPair<QString, int> key(inviteStatusText(item), width);
    if (const auto found = m_rowHeights.constFind(key); found != m_rowHeights.cend())
        return *found;
    m_measureRow->setItem(item);
    // The measuring row is never shown, so a new text does not make its layout drop the old sizes
    // by itself; without this the height could be that of the previous item.
    m_measureRow->layout()->invalidate();
    const int height = m_measureRow->heightForWidth(width);
    // Keeps the table bounded as texts and widths change. Clearing it costs no more than measuring
    // again.
    if (m_rowHeights.size() >= 256)
        m_rowHeights.clear();
    m_rowHeights.insert(key, height);
    return height;
}

int InvitePanel::rowsMade() const
{
    return int(std::count_if(m_rowViews.cbegin(), m_rowViews.cend(), [](InviteRowView *view) { return view; }));
}

InviteRowView *InvitePanel::row(int position) const
{
    // The cast holds because makeRow is the factory this column was given, and it returns nothing
    // but InviteRowView.
    return static_cast<InviteRowView *>(m_rowsBox->ensureRow(position));
}

void InvitePanel::requestResend(const InviteItem &row)
{
    if (row.status == 2) {
        // Nothing is sent yet: the confirmed handler set up in the constructor resends this row,
        // and cancelling drops it.
        setPendingResend(row);
        return;
    }
    spawn(m_store->resend(row), "InvitePanel.resend");
}

void InvitePanel::setPendingResend(std::optional<InviteItem> item)
{
    m_pendingResend = std::move(item);
    // Passes the member, since item has been moved from. An empty one closes the question.
    m_confirm->present(m_pendingResend);
}

void InvitePanel::scrollToQR()
{
    // The section's top measured in the column is also the scroll value that brings it to the
    // upper edge: at 240 down the column the bar goes to 240, or to its maximum if that is less.
    if (QWidget *column = m_scroll->widget())
        m_scroll->verticalScrollBar()->setValue(m_qrSection->mapTo(column, QPoint(0, 0)).y());
}

void InvitePanel::focusRequested()
{
    scrollToQR();
    m_focusFlash = true;
    setAccessibleDescription(QStringLiteral("已定位"));
    update();
    // Each raise ends the flash when its own time is over; the first wins.
    const Clock::TimerId id = m_clock->schedule(flashMs, [this]() {
        // The delay is the same for all, so timers end in the order they were scheduled and the
        // one ending now is the first in the list.
        if (!m_flashTimers.isEmpty())
            m_flashTimers.removeFirst();
        endFlash();
    });
    // Kept so that the destructor can cancel timers still running.
    m_flashTimers.append(id);
}

void InvitePanel::endFlash()
{
    // For raises at 0 and 500 ms the timers end at 1600 and 2100; the first ends the flash and the
    // second returns here.
    if (!m_focusFlash)
        return;
    m_focusFlash = false;
    setAccessibleDescription(QString());
    update();
}

bool InvitePanel::event(QEvent *event)
{
    // Only watches the events; each one still goes on to QFrame.
    switch (event->type()) {
    case QEvent::Show:
        updatePresence(true);
        break;
    case QEvent::Hide:
        updatePresence(false);
        break;
    default:
        break;
    }
    return QFrame::event(event);
}

void InvitePanel::updatePresence(bool showing)
{
    bool present = showing;
    // isVisibleTo asks whether the panel would show if its window did. Leaving the section hides
    // the panel or a parent below the window and gives false; hiding just the window gives true,
    // so presence stays. A panel that is itself the window skips this and counts as gone.
    if (!showing && !isWindow()) {
        // Hidden with its window (tray): still in its section.
        present = isVisibleTo(window());
    }
    // When a hidden window comes back, presence is still true and this return avoids a new load
    // and a second start of the poll.
    if (present == m_present)
        return;
    m_present = present;
    if (present)
        appear();
    else
        disappear();
}

void InvitePanel::appear()
{
    if (m_appearToken)
        m_appearToken->cancel();
    // The member and the coroutine hold the same token, so a cancel made through m_appearToken is
    // what runAppear sees after its wait.
    CancelToken token;
    m_appearToken = token;
    spawn(runAppear(token), "InvitePanel.appear");
}

void InvitePanel::disappear()
{
    // Cancelled before the poll is stopped: a refresh still under way would otherwise go on to
    // start the poll after the panel has left.
    if (m_appearToken)
        m_appearToken->cancel();
    m_appearToken.reset();
    m_store->stopPolling();
}

// The token comes by value and lives in the coroutine, because m_appearToken may be reset or
// replaced while it waits.
QCoro::Task<void> InvitePanel::runAppear(CancelToken token)
{
    // The guard and the store pointer are taken before the wait, while the panel surely exists.
    // After it, nothing is read through this.
    const auto alive = m_lifetime.guard();
    const std::shared_ptr<InviteStore> store = m_store;
    const std::optional<CancelToken> loadToken = token;
    co_await store->refresh(false, loadToken);
    // Either the panel was destroyed, or it left its section or appeared anew during the refresh;
    // in each case this run must not start a poll.
    if (!alive || token.isCancelled())
        co_return;
    store->startPolling();
}

void InvitePanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A flash changes just the border's colour and its width, 2 in place of 1, so nothing inside
    // the panel moves.
    if (m_focusFlash)
        WidgetPaint::paintCard(painter, QRectF(rect()), 13, DSColor::white(), DSColor::brand(), 2);
    else
        WidgetPaint::paintCard(painter, QRectF(rect()), 13, DSColor::white(), DSColor::hairline(), 1);
}

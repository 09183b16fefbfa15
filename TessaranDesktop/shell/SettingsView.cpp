/*
 * Builds a sheet of stacked cards in which each control is wired to a preferences object, an
 * outputs store or an outgoing signal. A change travels one way round: a click asks the owner to
 * change its value, the owner's change signal calls a refresh method, and that method writes the
 * value back into the widgets. The switches therefore show what the owner holds, not what was
 * clicked. The cards are built once, in the constructor, and the refresh methods only fill widgets
 * that already exist, so building has to come first. The outputs store is optional and may be
 * destroyed while the sheet is open, so it is checked again whenever it is used later.
 */
#include "shell/SettingsView.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/Divider.h"
#include "ui/FolderDialog.h"
#include "ui/PopUpPicker.h"
#include "ui/RoundCloseButton.h"
#include "ui/RoundedBox.h"
#include "ui/WidgetPaint.h"
#include "credits/BalanceCenter.h"
#include "outputs/OutputStore.h"
#include "shell/SettingsPrefs.h"
#include "shell/SidebarWidgets.h"
#include "shell/UserProfileService.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A white card with continuous corners of radius 11, outlined in the hairline colour.
class SettingsCard final : public RoundedBox
{
public:
    explicit SettingsCard(QWidget *parent)
        : RoundedBox(DSColor::white(), 11, parent)
    {
        setOutline(DSColor::hairline(), 1.0);
        // Installs the column layout that column() casts and returns, so this has to run before
        // anything asks the card for its column.
        bareColumn(this, 0);
    }

    // The unchecked cast holds because the constructor gave the card a vertical box layout;
    // replacing that layout with another kind would make the cast invalid.
    QVBoxLayout *column() const { return static_cast<QVBoxLayout *>(layout()); }
};

// A titled card: the title row and the rule under it.
SettingsCard *makeTitledCard(const QString &title, QWidget *parent)
{
    auto *card = new SettingsCard(parent);
    auto *titleRow = new QWidget(card);
    auto *row = new QHBoxLayout(titleRow);
    row->setContentsMargins(14, 11, 14, 9);
    row->addWidget(makePlainLabel(title, designFont(11), DSColor::inkMuted(), titleRow));
    // The stretch takes the spare width, so the title stays at the leading edge.
    row->addStretch(1);
    card->column()->addWidget(titleRow);
    card->column()->addWidget(makeDivider(DSColor::faintRule(), card));
    return card;
}

// One row: label (110 wide), value text cut at its head, spacer, control.
QWidget *makeSettingsRow(const QString &label, const QString &value, const std::optional<QString> &valueId,
                         QWidget *control, QWidget *parent, ElidedLabel **valueLabel = nullptr)
{
    auto *rowWidget = new QWidget(parent);
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(14, 11, 14, 11);
    row->setSpacing(10);
    auto *labelText = makePlainLabel(label, designFont(12, QFont::Medium), DSColor::ink(), rowWidget);
    // A fixed label width makes the value texts of all rows start at the same x, whatever the
    // length of the title.
    labelText->setFixedWidth(110);
    // The row's control is read by the row's title.
    if (control && control->accessibleName().isEmpty())
        control->setAccessibleName(label);
    row->addWidget(labelText, 0, Qt::AlignVCenter);
    // Cutting at the left keeps the end of a long value visible, which for a folder path is its
    // most specific part.
    auto *valueText = new ElidedLabel(Qt::ElideLeft, rowWidget);
    valueText->setFont(designFont(12));
    setForeground(valueText, DSColor::inkTertiary());
    valueText->setFullText(value);
    // Rows that pass no id get neither an object name nor an accessible description on their value
    // text. A caller that changes the text later has to update the description too, as
    // refreshStorage() does.
    if (valueId) {
        valueText->setObjectName(*valueId);
        valueText->setAccessibleDescription(value);
    }
    // Stretch 1 gives the value all the width left by the fixed label and the control, which pins
    // the control to the trailing edge.
    row->addWidget(valueText, 1, Qt::AlignVCenter);
    if (valueLabel)
        *valueLabel = valueText;
    row->addSpacing(8);
    // Several callers create their control without a parent; from here on the row owns it and
    // deletes it with itself.
    control->setParent(rowWidget);
    row->addWidget(control, 0, Qt::AlignVCenter);
    return rowWidget;
}

} // namespace

// SettingsSwitch

SettingsSwitch::SettingsSwitch(const QString &identifier, QWidget *parent)
    : KitButton(parent)
{
    setObjectName(identifier);
    setFixedSize(34, 19);
    setCursor(Qt::PointingHandCursor);
    // Matches the initial m_value of false; afterwards setValue() keeps the description and the
    // value in step.
    setAccessibleDescription(QStringLiteral("关"));
    // The click leaves m_value alone and only emits its opposite. If the owner ignores or refuses
    // the request, the switch goes on showing the old state; it moves when the owner calls
    // setValue().
    connect(this, &QAbstractButton::clicked, this, [this]() { Q_EMIT toggleRequested(!m_value); });
}

// Emits nothing, so a refresh that writes the owner's value here cannot come back as another
// toggle request.
void SettingsSwitch::setValue(bool on)
{
    m_value = on;
    setAccessibleDescription(on ? QStringLiteral("开") : QStringLiteral("关"));
    update();
}

void SettingsSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_value ? DSColor::success() : DSColor::inkFaint());
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal knob = 15;
    // The knob keeps a margin of 2 at its end. With the 34 x 19 track, x is 34 - 2 - 15 = 17 when
    // on and 2 when off, and the vertical centring gives 9.5 - 7.5 = 2 above and below it as well.
    const qreal x = m_value ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(DSColor::white());
    painter.drawEllipse(QRectF(x, track.center().y() - knob / 2, knob, knob));
}

// SettingsView

SettingsView::SettingsView(SettingsPrefs &prefs, std::optional<qint64> balanceTokens,
                           std::optional<QString> enterpriseName, AppVersionInfo version, Context context,
                           OutputStore *output, QWidget *parent)
    : Sheet(parent)
    , m_prefs(prefs)
    , m_balanceTokens(balanceTokens)
    , m_enterpriseName(std::move(enterpriseName))
    , m_version(std::move(version))
    , m_context(std::move(context))
    , m_output(output)
{
    setObjectName(QStringLiteral("settings.sheet"));
    setWindowTitle(QStringLiteral("设置"));
    setFixedSize(sheetSize);
    // Creates the widgets that the three refresh calls below dereference, so it has to come before
    // them. The refreshes then supply the first real values, since the switches start as off and
    // the account labels as empty.
    build();
    refreshPrefs();
    refreshAccount();
    refreshStorage();
    // Without a store there is no storage card to keep current. All three signals lead to the same
    // full refresh, so the handler need not know which setting changed.
    if (m_output) {
        connect(m_output, &OutputStore::rootChanged, this, &SettingsView::refreshStorage);
        connect(m_output, &OutputStore::autoDownloadChanged, this, &SettingsView::refreshStorage);
        connect(m_output, &OutputStore::groupByAccountChanged, this, &SettingsView::refreshStorage);
    }
    // The sheet listens to the preferences even for changes it made itself; this is how its own
    // switch gets to move after a click. Qt drops the connections when either side is destroyed.
    connect(&m_prefs, &SettingsPrefs::notifyEnabledChanged, this, &SettingsView::refreshPrefs);
    connect(&m_prefs, &SettingsPrefs::windowCloseChanged, this, &SettingsView::refreshPrefs);
}

SettingsView::~SettingsView() = default;

QString SettingsView::regenerationHint()
{
    return QStringLiteral("每段最多 ") + QString::number(regenerationLimit) + QStringLiteral(" 次,")
        + QString::number(regenerationPricePerSecond) + QStringLiteral(" 词元/秒 · 平台规则,不可改");
}

// A marketing version of "2.1" with build "37" gives "企业版 2.1 (V37)".
QString SettingsView::versionText(const AppVersionInfo &version)
{
    return QStringLiteral("企业版 ") + version.marketing + QStringLiteral(" (V") + version.build + QStringLiteral(")");
}

// A known balance of 0 is formatted like any other number; the dash stands only for a balance that
// is not known.
QString SettingsView::balanceText(std::optional<qint64> balanceTokens)
{
    return QStringLiteral("微信登录 · 词元余额 ")
        + (balanceTokens ? formatTokenAmount(*balanceTokens) : QStringLiteral("—"));
}

void SettingsView::setBalanceTokens(std::optional<qint64> balanceTokens)
{
    m_balanceTokens = balanceTokens;
    refreshAccount();
}

void SettingsView::setEnterpriseName(std::optional<QString> enterpriseName)
{
    m_enterpriseName = std::move(enterpriseName);
    refreshAccount();
}

// Lays out the fixed title bar and, under it, the scrolling cards. The cards are fixed at this
// point: a sheet built without a store has no storage card, and its member pointers stay null.
void SettingsView::build()
{
    QPalette palette = this->palette();
    // Auto-fill paints with the palette's Window role, so both the colour and the flag below are
    // needed for the surface to appear.
    palette.setColor(QPalette::Window, DSColor::surface());
    setPalette(palette);
    setAutoFillBackground(true);

    auto *column = bareColumn(this, 0);

    auto *titleBar = new QWidget(this);
    auto *titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(20, 16, 20, 2);
    titleRow->setSpacing(10);
    auto *title = makePlainLabel(QStringLiteral("设置"), designFont(13.5, QFont::DemiBold), DSColor::ink(), titleBar);
    titleRow->addWidget(title, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    QAbstractButton *close = roundCloseButton(QStringLiteral("settings.close"), titleBar);
    connect(close, &QAbstractButton::clicked, this, &SettingsView::closeRequested);
    titleRow->addWidget(close, 0, Qt::AlignVCenter);
    column->addWidget(titleBar);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settings.scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so with the horizontal bar switched off, rows are
    // laid out to fit and only the height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto *cards = new QVBoxLayout(content);
    cards->setContentsMargins(20, 16, 20, 16);
    cards->setSpacing(14);
    if (m_output)
        cards->addWidget(buildStorageCard());
    cards->addWidget(buildNotifyCard());
    cards->addWidget(buildGenerationCard());
    cards->addWidget(buildAccountCard());
    // Takes up the spare height when the cards are shorter than the viewport, so they stay packed
    // at the top instead of spreading out.
    cards->addStretch(1);
    // The content already has its layout here, which QScrollArea requires before it takes a widget
    // over. The scroll area owns the content from now on.
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
}

// Only configures the dialog; it is neither shown nor run here. A given parent owns it in the
// usual Qt way.
QFileDialog *SettingsView::makeFolderDialog(QWidget *parent)
{
    auto *dialog = new QFileDialog(parent, QStringLiteral("选择成片下载目录"));
    dialog->setFileMode(QFileDialog::Directory);
    // Takes effect only together with the Directory mode set above.
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("选择"));
    return dialog;
}

std::optional<QString> SettingsView::defaultPickFolder(QWidget *parent)
{
    return runFolderDialog(makeFolderDialog(parent));
}

// Called from build() only when there is a store, so the first row reads it without a check. The
// handlers run later, when the store may be gone, and therefore test m_output each time.
QWidget *SettingsView::buildStorageCard()
{
    SettingsCard *card = makeTitledCard(QStringLiteral("存储与下载"), this);

    auto *change = new PlainTextButton(QStringLiteral("更改"), designFont(11.5, QFont::DemiBold), DSColor::brand());
    change->setObjectName(QStringLiteral("settings.dir.change"));
    connect(change, &QAbstractButton::clicked, this, [this]() {
        // Has to be taken before the chooser runs. Afterwards self is tested first, because
        // m_output is itself a member of the sheet and may not be read once the sheet has been
        // destroyed.
        const QPointer<SettingsView> self(this);
        const std::optional<QString> folder =
            m_context.pickFolder ? m_context.pickFolder() : defaultPickFolder(this);
        // The modal chooser ran an event loop: the sheet or the store may
        // have gone meanwhile.
        if (!self || !m_output || !folder)
            return;
        // The folder text is not touched here; refreshStorage() rewrites it when the store reports
        // rootChanged.
        m_output->setRoot(*folder);
    });
    // Hands back the value label through m_folderText, the one row text on this card that changes
    // after building.
    card->column()->addWidget(makeSettingsRow(QStringLiteral("下载目录"), m_output->folderLayoutText(),
                                              QStringLiteral("settings.dir"), change, card, &m_folderText));
    card->column()->addWidget(makeDivider(DSColor::faintRule(), card));

    m_autoDownloadSwitch = new SettingsSwitch(QStringLiteral("settings.autodl"));
    // Only passes the request on. The switch moves when autoDownloadChanged brings
    // refreshStorage() round; with the store gone, a click has no effect.
    connect(m_autoDownloadSwitch, &SettingsSwitch::toggleRequested, this, [this](bool on) {
        if (m_output)
            m_output->setAutoDownload(on);
    });
    card->column()->addWidget(makeSettingsRow(QStringLiteral("合成后自动下载"),
                                              QStringLiteral("不开的话去「成片下载」手动下"), std::nullopt,
                                              m_autoDownloadSwitch, card));
    card->column()->addWidget(makeDivider(DSColor::faintRule(), card));

    m_groupSwitch = new SettingsSwitch(QStringLiteral("settings.groupbyaccount"));
    connect(m_groupSwitch, &SettingsSwitch::toggleRequested, this, [this](bool on) {
        if (m_output)
            m_output->setGroupByAccount(on);
    });
    card->column()->addWidget(makeSettingsRow(QStringLiteral("按账号分文件夹"),
                                              QStringLiteral("同时按日期建一层目录,剪辑软件里好找"), std::nullopt,
                                              m_groupSwitch, card));
    return card;
}

// Returns early when the card was never built or the store has been destroyed; in the second case
// the last values stay on screen. The text pointer stands for the whole card, since the two
// switches are created along with it.
void SettingsView::refreshStorage()
{
    if (!m_output || !m_folderText)
        return;
    const QString layout = m_output->folderLayoutText();
    m_folderText->setFullText(layout);
    m_folderText->setAccessibleDescription(layout);
    m_autoDownloadSwitch->setValue(m_output->autoDownload());
    m_groupSwitch->setValue(m_output->groupByAccount());
}

QWidget *SettingsView::buildNotifyCard()
{
    SettingsCard *card = makeTitledCard(QStringLiteral("通知与后台"), this);

    m_notifySwitch = new SettingsSwitch(QStringLiteral("settings.notify"));
    connect(m_notifySwitch, &SettingsSwitch::toggleRequested, this,
            [this](bool on) { m_prefs.setNotifyEnabled(on); });
    card->column()->addWidget(makeSettingsRow(QStringLiteral("系统通知"),
                                              QStringLiteral("批次完成 · 成片落盘 · 失败退款 三类"), std::nullopt,
                                              m_notifySwitch, card));
    card->column()->addWidget(makeDivider(DSColor::faintRule(), card));

    m_windowClose = new PopUpPicker;
    m_windowClose->setObjectName(QStringLiteral("settings.windowclose"));
    m_windowClose->setFixedWidth(128);
    // Items are added in the order of all(), so an item's index is also its index in that list.
    // The handler below and refreshPrefs() both convert by position and rely on this.
    for (WindowCloseBehavior behavior : WindowCloseBehaviors::all())
        m_windowClose->addItem(WindowCloseBehaviors::title(behavior), WindowCloseBehaviors::rawValue(behavior));
    // QComboBox emits activated for a choice by the user, not for setCurrentIndex(), so
    // refreshPrefs() can move the box without storing the value again.
    connect(m_windowClose, &QComboBox::activated, this, [this](int index) {
        const auto &all = WindowCloseBehaviors::all();
        if (index >= 0 && index < all.size())
            m_prefs.setWindowClose(all.at(index));
    });
    card->column()->addWidget(makeSettingsRow(QStringLiteral("关闭窗口时"),
                                              QStringLiteral("任务在云端跑,本地仅负责下载与通知"), std::nullopt,
                                              m_windowClose, card));
    return card;
}

QWidget *SettingsView::buildGenerationCard()
{
    SettingsCard *card = makeTitledCard(QStringLiteral("生成"), this);
    // Created without a parent because the row adopts it. This label is the row's control slot
    // filled with plain information, so the card has nothing to connect.
    auto *limit = makePlainLabel(QString::number(regenerationLimit) + QStringLiteral(" 次"), designFont(12),
                                 DSColor::inkTertiary(), nullptr);
    limit->setObjectName(QStringLiteral("settings.regen"));
    limit->setAccessibleDescription(limit->text());
    card->column()->addWidget(makeSettingsRow(QStringLiteral("段重抽上限"), regenerationHint(),
                                              QStringLiteral("settings.regen.hint"), limit, card));
    return card;
}

// Has no title row, so it starts from a bare card. The name and balance labels are created empty
// and filled by refreshAccount(); the buttons do no work themselves and only raise the sheet's
// signals.
QWidget *SettingsView::buildAccountCard()
{
    auto *card = new SettingsCard(this);

    auto *accountRow = new QWidget(card);
    auto *row = new QHBoxLayout(accountRow);
    row->setContentsMargins(14, 13, 14, 13);
    row->setSpacing(10);
    m_avatar = new EnterpriseAvatar(30, 12.5, accountRow);
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_orgName = makePlainLabel(QString(), designFont(13.5, QFont::DemiBold), DSColor::ink(), accountRow);
    m_orgName->setObjectName(QStringLiteral("settings.account.org"));
    texts->addWidget(m_orgName);
    auto *balanceRow = new QHBoxLayout;
    balanceRow->setSpacing(4);
    m_balance = makePlainLabel(QString(), designFont(12), DSColor::inkTertiary(), accountRow);
    m_balance->setObjectName(QStringLiteral("settings.account.balance"));
    balanceRow->addWidget(m_balance, 0, Qt::AlignVCenter);
    auto *bill = new PlainTextButton(QStringLiteral("消费记录 ›"), designFont(12), DSColor::brand(), accountRow);
    bill->setObjectName(QStringLiteral("settings.account.bill"));
    connect(bill, &QAbstractButton::clicked, this, &SettingsView::billRequested);
    balanceRow->addWidget(bill, 0, Qt::AlignVCenter);
    balanceRow->addStretch(1);
    texts->addLayout(balanceRow);
    // Stretch 1 lets the texts take the spare width and pushes the sign-out button to the trailing
    // edge, also while the avatar is hidden.
    row->addLayout(texts, 1);
    row->addSpacing(8);

    auto *logout = new PlainTextButton(QStringLiteral("退出登录"), designFont(12, QFont::DemiBold), DSColor::danger(),
                                       accountRow);
    logout->setObjectName(QStringLiteral("settings.logout"));
    connect(logout, &QAbstractButton::clicked, this, &SettingsView::logoutRequested);
    row->addWidget(logout, 0, Qt::AlignVCenter);
    card->column()->addWidget(accountRow);

    card->column()->addWidget(makeDivider(DSColor::faintRule(), card));

    auto *update = new PlainTextButton(QStringLiteral("检查更新"), designFont(12), DSColor::brand());
    update->setObjectName(QStringLiteral("settings.update"));
    connect(update, &QAbstractButton::clicked, this, &SettingsView::updateCheckRequested);
    // The version is written once, as there is no setter that could change it while the sheet is
    // open.
    card->column()->addWidget(makeSettingsRow(QStringLiteral("版本"), versionText(m_version),
                                              QStringLiteral("settings.version"), update, card));
    return card;
}

// Serves both preference signals, so it rewrites the switch and the picker whichever of them
// changed.
void SettingsView::refreshPrefs()
{
    m_notifySwitch->setValue(m_prefs.notifyEnabled());
    const int index = int(WindowCloseBehaviors::all().indexOf(m_prefs.windowClose()));
    // After a choice by the user the box already stands at this index, so it is moved only when
    // the preference was changed from elsewhere.
    if (m_windowClose->currentIndex() != index)
        m_windowClose->setCurrentIndex(index);
    m_windowClose->setAccessibleDescription(WindowCloseBehaviors::title(m_prefs.windowClose()));
}

void SettingsView::refreshAccount()
{
    // No usable name hides the avatar and the label, and their texts are cleared as well so that
    // an earlier name does not linger. The balance line stays visible in either case.
    const std::optional<QString> name = normalizedEnterpriseName(m_enterpriseName);
    m_avatar->setVisible(name.has_value());
    m_orgName->setVisible(name.has_value());
    m_avatar->setName(name.value_or(QString()));
    m_orgName->setText(name.value_or(QString()));
    m_orgName->setAccessibleDescription(name.value_or(QString()));
    const QString balance = balanceText(m_balanceTokens);
    m_balance->setText(balance);
    m_balance->setAccessibleDescription(balance);
}

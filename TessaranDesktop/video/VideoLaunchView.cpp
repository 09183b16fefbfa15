/*
 * Builds the launch tab and keeps it in step with a VideoLaunchStore, which holds the rows, the
 * balance and the submit state. Clicks go to the store or open a sheet, and the store's change
 * signals lead back to the refresh methods, which read it afresh. Changes touching many rows run
 * inside changeRowsAtOnce(), so the tab refreshes once at the end. Waiting work runs in coroutines
 * that hold a guarded store pointer and a lifetime guard, because a submit may outlast the tab and
 * must not touch it afterwards.
 */
#include "video/VideoLaunchView.h"

#include "accounts/AccountsStore.h"
#include "ui/ActivityIndicator.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "ui/Divider.h"
#include "ui/KeyboardCells.h"
#include "ui/LabelButton.h"
#include "ui/NoticeBand.h"
#include "ui/PlainLabel.h"
#include "ui/RoundedBox.h"
#include "client/Spawn.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"
#include "credits/BalanceCenter.h"
#include "credits/PayService.h"
#include "credits/RechargeSheet.h"
#include "credits/RechargeStore.h"
#include "credits/RechargeView.h"
#include "pickers/MaterialPickers.h"
#include "video/LaunchFooter.h"
#include "video/ReleaseConfirmLayer.h"
#include "video/LaunchRowsModel.h"
#include "video/LaunchTable.h"
#include "video/LaunchTableHeader.h"
#include "videolaunch/LaunchTexts.h"
#include "videolaunch/VideoLaunchStore.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScopedValueRollback>
#include <QSet>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kContentHPadding = 24;

// A text button's look with its padding set.
LabelButton::Look padded(LabelButton::Look look, int hPadding, int vPadding)
{
    look.hPadding = hPadding;
    look.vPadding = vPadding;
    return look;
}

// A notice card in the kind's colours with its title and body, its buttons
// to be added under them.
NoticeBand *launchNotice(const QString &id, const QString &titleText, const QString &bodyText, NoticeBand::Kind kind,
                         QWidget *parent)
{
    NoticeBand::Style style = NoticeBand::Style::card();
    style.points = 12;
    style.ink = DSColor::inkTertiary();
    style.headingInk = DSColor::ink();
    auto *notice = new NoticeBand(kind, id, style, parent);
    notice->setMark(QStringLiteral("!"));
    notice->setHeading(titleText);
    notice->setText(bodyText);
    // The heading and text labels get names derived from the notice's own id, so one notice's
    // parts can be found apart from another's.
    notice->headingLabel()->setObjectName(id + QStringLiteral(".title"));
    notice->textLabel()->setObjectName(id + QStringLiteral(".body"));
    return notice;
}

QWidget *hintCard(const QString &title, const QString &body, QWidget *parent)
{
    auto *card = new RoundedBox(DSColor::white(), 11, parent);
    card->setOutline(DSColor::hairline());
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(15, 12, 15, 12);
    column->setSpacing(5);
    column->addWidget(makePlainLabel(title, designFont(12.5, QFont::Bold), DSColor::ink(), card));
    column->addWidget(makeWrappedLabel(body, 11.5, QFont::Normal, DSColor::inkTertiary(), card));
    // Takes up any spare height, so the title and body stay together at the top of the card.
    column->addStretch(1);
    return card;
}

} // namespace

// Builds the widgets first, then connects the store, then refreshes once by hand. The refresh
// methods use the banners, table, header and footer without null checks, so none may run before
// those exist.
VideoLaunchView::VideoLaunchView(Context context, QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_store(m_context.store)
{
    Q_ASSERT(m_store);
    Clock::required(m_context.clock, "VideoLaunchView");
    // Without one, 充值 would open nothing: a fault of the owner, found here.
    if (!m_context.payService)
        qFatal("VideoLaunchView: no payment service factory; its owner hands it the period's");
    // Has to exist before buildTableCard(), which hands it to the table.
    m_model = new LaunchRowsModel(m_store, this);

    auto *stack = bareColumn(this, 0);
    stack->addWidget(buildErrorBanner());
    stack->addWidget(buildRelaunchBanner());
    stack->addWidget(buildNoAvatarBanner());
    stack->addWidget(buildCutBanner());

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("video.launch.scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *area = new QWidget(scroll);
    area->setObjectName(QStringLiteral("video.launch.area"));
    auto *areaStack = new QVBoxLayout(area);
    areaStack->setContentsMargins(kContentHPadding, 18, kContentHPadding, 18);
    areaStack->setSpacing(14);
    m_notices = new QWidget(area);
    QVBoxLayout *notices = bareColumn(m_notices, 10);
    m_unverifiedBox = new QWidget(m_notices);
    m_unverifiedLayout = bareColumn(m_unverifiedBox, 10);
    m_refNotices = new QWidget(m_notices);
    m_refNoticesLayout = bareColumn(m_refNotices, 10);
    notices->addWidget(m_unverifiedBox);
    notices->addWidget(m_refNotices);
    // Both boxes start hidden and are shown by refreshNotices() once they have something to hold.
    m_unverifiedBox->hide();
    m_refNotices->hide();
    areaStack->addWidget(m_notices);
    areaStack->addWidget(buildTableCard());
    areaStack->addWidget(buildHintCards());
    areaStack->addStretch(1);
    scroll->setWidget(area);
    // Only the scrolling area stretches. The banners above it and the footer below stay in view
    // however many rows there are.
    stack->addWidget(scroll, 1);

    stack->addWidget(makeDivider(DSColor::faintRule(), this));
    m_footer = new LaunchFooter(m_store, this);
    connect(m_footer, &LaunchFooter::rechargeRequested, this, &VideoLaunchView::openRecharge);
    connect(m_footer, &LaunchFooter::submitRequested, this, &VideoLaunchView::submitFromFooter);
    stack->addWidget(m_footer);

    VideoLaunchStore *store = m_store;
    // Row changes go through refreshForRows(), which can be held back during a bulk change. The
    // other signals below refresh their own part straight away.
    connect(store, &VideoLaunchStore::rowsChanged, this, &VideoLaunchView::refreshForRows);
    connect(store, &VideoLaunchStore::loadingChanged, this, &VideoLaunchView::refreshTableState);
    // The start or end of a submit alters what the select-all box and the footer allow, so just
    // these two are refreshed here. Changes to the rows themselves arrive by rowsChanged.
    connect(store, &VideoLaunchStore::submittingChanged, this, [this]() {
        refreshSelectAll();
        refreshFooter();
    });
    connect(store, &VideoLaunchStore::errorMsgChanged, this, &VideoLaunchView::refreshBanners);
    connect(store, &VideoLaunchStore::highlightCopyIdChanged, this, &VideoLaunchView::refreshBanners);
    connect(store, &VideoLaunchStore::historyCutChanged, this, &VideoLaunchView::refreshBanners);
    connect(store, &VideoLaunchStore::balanceChanged, this, &VideoLaunchView::refreshFooter);
    connect(store, &VideoLaunchStore::rechargePromptSeqChanged, this, &VideoLaunchView::openRecharge);
    connect(store, &VideoLaunchStore::submittedSeqChanged, this, [this]() {
        if (m_store)
            Q_EMIT submitted(m_store->submittedBatchId());
    });

    // The connections report later changes only, so the state the store already has is shown by
    // hand here.
    refreshBanners();
    refreshNotices();
    refreshTableState();
    refreshSelectAll();
    refreshFooter();
    refitColumns();
    // Comes last because the coroutine runs at once up to its first wait, and signals the store
    // sends in that stretch need the connections and widgets in place.
    startUp();
}

VideoLaunchView::~VideoLaunchView()
{
    // Turns the guards off before the child widgets go, which happens after this body. Sheet
    // callbacks and coroutines that resume later then see that the view is gone and leave it
    // alone.
    m_lifetime.end();
}

RechargeStore *VideoLaunchView::rechargeStore() const
{
    return m_rechargeStore;
}

QDialog *VideoLaunchView::rechargeSheet() const
{
    return m_rechargeSheet;
}

const VideoLaunchView::ColW &VideoLaunchView::columnWidths() const
{
    return m_table->columnWidths();
}

QWidget *VideoLaunchView::buildErrorBanner()
{
    m_errorBanner = new NoticeBand(NoticeBand::Kind::failure, QStringLiteral("video.error"), this);
    return m_errorBanner;
}

QWidget *VideoLaunchView::buildRelaunchBanner()
{
    m_relaunchBanner = new NoticeBand(NoticeBand::Kind::info, QStringLiteral("video.relaunch.banner"), this);
    m_relaunchBanner->setMark(QStringLiteral("↩"));
    m_relaunchBanner->setText(QStringLiteral("这条文案已经回到待发起列表(整条失败时预扣已全额退回)。核对下面这行的形象 / "
                                             "参考,再点「提交批次」就会重新发起。"));
    LabelButton *dismiss = m_relaunchBanner->addAction(QStringLiteral("知道了"), QStringLiteral("video.relaunch.dismiss"));
    connect(dismiss, &QAbstractButton::clicked, this, [this]() {
        if (!m_store)
            return;
        // Clearing the highlighted copy is also what hides this banner: the store's signal runs
        // refreshBanners(), which shows it only while a copy is highlighted.
        m_store->setHighlightCopyId(std::nullopt);
        m_store->setPendingHighlightText(std::nullopt);
    });
    return m_relaunchBanner;
}

QWidget *VideoLaunchView::buildNoAvatarBanner()
{
    m_noAvatarBanner = new NoticeBand(NoticeBand::Kind::warning, QStringLiteral("video.noavatar.banner"), this);
    m_noAvatarBanner->setMark(QStringLiteral("☹"));
    return m_noAvatarBanner;
}

QWidget *VideoLaunchView::buildCutBanner()
{
    m_cutBanner = new NoticeBand(NoticeBand::Kind::warning, QStringLiteral("video.cut.banner"), this);
    m_cutBanner->setMark(QStringLiteral("…"));
    return m_cutBanner;
}

QWidget *VideoLaunchView::buildTableCard()
{
    auto *card = new RoundedBox(DSColor::white(), 12, this);
    card->setOutline(DSColor::hairline());
    card->setObjectName(QStringLiteral("video.table"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    m_header = new LaunchTableHeader(this);
    // The box reports a click and no more. toggleSelectAll() decides from the rows which way to
    // go, and the new look comes back through refreshSelectAll().
    connect(m_header->selectAllBox(), &QAbstractButton::clicked, this, &VideoLaunchView::toggleSelectAll);
    column->addWidget(m_header);
    column->addWidget(makeDivider(DSColor::faintRule(), card));

    // Three pages share this place: loading, empty and the table. refreshTableState() picks one
    // and makes the stack as tall as that page.
    m_body = new QStackedWidget(card);
    m_loadingRow = new QWidget(m_body);
    m_loadingRow->setObjectName(QStringLiteral("video.loading"));
    {
        auto *row = new QHBoxLayout(m_loadingRow);
        row->setContentsMargins(0, 46, 0, 46);
        row->setSpacing(9);
        row->addStretch(1);
        row->addWidget(new ActivityIndicator(14, m_loadingRow));
        const QString text = QStringLiteral("正在读各号的形象 / 声音 / 参考默认设置…");
        row->addWidget(makePlainLabel(text, designFont(12), DSColor::inkTertiary(), m_loadingRow));
        row->addStretch(1);
        m_loadingRow->setAccessibleDescription(text);
    }
    m_emptyState = buildEmptyState();
    m_table = new LaunchTable(m_model, m_body);
    // Mouse and keyboard end in the same handler, so a key press has the same checks and effects
    // as a click.
    connect(m_table, &QAbstractItemView::clicked, this, &VideoLaunchView::onCellClicked);
    // From the keyboard: the arrows move among the cells a click acts on,
    // Space and Return press the current one.
    new KeyboardCells(
        m_table, [this](const QModelIndex &index) { return cellActs(index); },
        [this](const QModelIndex &index) { onCellClicked(index); }, 8);
    m_body->addWidget(m_loadingRow);
    m_body->addWidget(m_emptyState);
    m_body->addWidget(m_table);
    column->addWidget(m_body);
    return card;
}

QWidget *VideoLaunchView::buildEmptyState()
{
    auto *empty = new QWidget(m_body);
    empty->setObjectName(QStringLiteral("video.launch.empty"));
    auto *column = new QVBoxLayout(empty);
    column->setContentsMargins(0, 46, 0, 46);
    column->setSpacing(10);
    QLabel *title = makePlainLabel(QStringLiteral("还没有可发起的文案"), designFont(13.5, QFont::DemiBold),
                                   DSColor::ink(), empty);
    title->setAlignment(Qt::AlignCenter);
    QLabel *body = makeWrappedLabel(
        QStringLiteral("先去「文案」板块把稿子确定下来,已确定且还没发起过视频的文案会自动排到这里。"), 11, QFont::Normal,
        DSColor::inkMuted(), empty);
    body->setAlignment(Qt::AlignCenter);
    LabelButton *review = Buttons::make(QStringLiteral("去文案审核 ›"), Buttons::primary({12, QFont::DemiBold, 16, 7, 9}),
                                        QStringLiteral("video.launch.empty.review"), empty);
    review->setFixedHeight(30);
    connect(review, &QAbstractButton::clicked, this, &VideoLaunchView::goReviewRequested);
    column->addWidget(title);
    column->addWidget(body);
    column->addWidget(review, 0, Qt::AlignHCenter);
    return empty;
}

QWidget *VideoLaunchView::buildHintCards()
{
    auto *cards = new QWidget(this);
    auto *row = bareRow(cards, 13);
    row->addWidget(hintCard(QStringLiteral("点开任意一格都能当场加素材"),
                            QStringLiteral("形象 / 声音 / 参考视频 / 参考场景都能点开当场换,贴新链接立刻可用;音色和场景图"
                                           "能在弹层里当场加,新建数字人得在手机小程序上做。"),
                            cards),
                   1, Qt::AlignTop);
    row->addWidget(hintCard(QStringLiteral("素材先预热,就绪才可提交"),
                            QStringLiteral("选完参考立刻开始准备(通常 2 分钟内)。就绪后该行自动点亮,可先点开预览确认素材,"
                                           "再勾选提交;准备失败会提示重选,不影响其他行。"),
                            cards),
                   1, Qt::AlignTop);
    return cards;
}

// Reads all four banners from the store each time, so it can serve several signals and be called
// again without harm.
void VideoLaunchView::refreshBanners()
{
    if (!m_store)
        return;
    const std::optional<QString> &error = m_store->errorMsg();
    m_errorBanner->setVisible(error.has_value());
    m_errorBanner->setText(error.value_or(QString()));
    m_relaunchBanner->setVisible(m_store->highlightCopyId().has_value());
    const int noAvatarRows = m_store->noAvatarRowCount();
    m_noAvatarBanner->setVisible(noAvatarRows > 0);
    // The text is written only when there are such rows. At 0 the banner is hidden and keeps its
    // former words unseen.
    if (noAvatarRows > 0) {
        m_noAvatarBanner->setText(noAvatarNotice(m_store->noAvatarAccountCount(), noAvatarRows));
    }
    const std::optional<VideoLaunchStore::HistoryCut> &cut = m_store->historyCut();
    m_cutBanner->setVisible(cut.has_value());
    if (cut)
        m_cutBanner->setText(historyCutNotice(cut->read, cut->total));
}

void VideoLaunchView::refreshNotices()
{
    if (!m_store)
        return;
    refreshUnverifiedNotices();
    const QList<VideoLaunchStore::Row> failed = m_store->failedRefRows();
    // The number of rows besides a failed one, for the notice's text: 5 rows give 4. With no rows
    // the bound keeps it at 0 rather than -1.
    const int others = std::max(int(m_store->rows().size()) - 1, 0);
    // The reference notices are rebuilt only when what they show changed.
    QStringList key{QString::number(others)};
    for (const auto &row : failed)
        key << QString::number(row.copyId) << row.accountName << row.refState.text();
    // A control character joins the parts so that neighbouring values can't run together: "1" with
    // "23" and "12" with "3" would otherwise give the same key. The count of other rows is part of
    // it because the notice text mentions that count.
    const QString signature = key.join(QChar(0x1F));
    if (m_refNotices->property("signature").toString() != signature || !m_refNotices->property("built").toBool()) {
        m_refNotices->setProperty("signature", signature);
        m_refNotices->setProperty("built", true);
        rebuildRefNotices(failed, others);
    }
    m_refNotices->setVisible(!failed.isEmpty());
    // The outer box is hidden when both groups are empty, so the layout leaves no gap above the
    // table.
    m_notices->setVisible(!failed.isEmpty() || !m_unverifiedNotices.isEmpty());
}

void VideoLaunchView::refreshUnverifiedNotices()
{
    // One notice per unverified row, keyed by its copy: a notice stays (in
    // its place, with its button) while others come and go, so no click
    // meant for one can land on another's control.
    QHash<quint64, const VideoLaunchStore::Row *> unverified;
    // The hash has no dependable order, so this list keeps the store's row order for adding new
    // notices. If two rows share a copy, the first one stands for it and one notice is made.
    QList<quint64> order;
    for (const VideoLaunchStore::Row &row : m_store->rows()) {
        if (row.submit.isUnverified() && !unverified.contains(row.copyId)) {
            unverified.insert(row.copyId, &row);
            order.append(row.copyId);
        }
    }
    retireNoticesExcept(m_unverifiedNotices, m_unverifiedLayout, [&unverified](quint64 key) { return unverified.contains(key); });
    // The offer is withdrawn once evidence settled the row asked about.
    if (m_releaseConfirm && m_releaseConfirm->copyId() && !unverified.contains(*m_releaseConfirm->copyId()))
        m_releaseConfirm->withdraw();

    for (const quint64 copyId : std::as_const(order)) {
        const VideoLaunchStore::Row &row = *unverified.value(copyId);
        const QString title = unverifiedNoticeTitle(row.accountName);
        const QString body = unverifiedNoticeBody(row.submit.readsGoOn());
        // A notice already on show gets new words only. Its body can change while the row stays
        // unverified, since it depends on whether reads still go on.
        if (NoticeBand *notice = m_unverifiedNotices.value(copyId)) {
            notice->setHeading(title);
            notice->setText(body);
            continue;
        }
        const QString id = QStringLiteral("video.unverified.") + QString::number(copyId);
        NoticeBand *notice = launchNotice(id, title, body, NoticeBand::Kind::failure, m_unverifiedBox);
        LabelButton::Look releaseLook = Buttons::outlined({12, QFont::DemiBold, 14, 7, 9});
        releaseLook.fill = DSColor::white();
        releaseLook.border = DSColor::strokeStrong();
        LabelButton *release = Buttons::make(unverifiedReleaseText(), releaseLook, id + QStringLiteral(".release"), notice);
        release->setFixedHeight(30);
        // Captures the copy's id and not the row, which may have moved or gone by the time of the
        // click. askRelease() looks it up again.
        connect(release, &QAbstractButton::clicked, this, [this, copyId]() { askRelease(copyId); });
        notice->addControl(release);
        m_unverifiedLayout->addWidget(notice);
        notice->show();
        m_unverifiedNotices.insert(copyId, notice);
    }
    m_unverifiedBox->setVisible(!m_unverifiedNotices.isEmpty());
}

// Opens the confirmation for one copy, and only if its row is still unverified at the moment of
// the click. Nothing is released here: that waits for the layer's released signal.
void VideoLaunchView::askRelease(quint64 copyId)
{
    const VideoLaunchStore::Row *row = m_store ? m_store->findRow(copyId) : nullptr;
    if (!row || !row->submit.isUnverified())
        return;
    // The layer is made on first use and then kept, so its signal is connected once. Connecting on
    // every ask would release a copy several times for one confirmation.
    if (!m_releaseConfirm) {
        m_releaseConfirm = new ReleaseConfirmLayer(this);
        connect(m_releaseConfirm, &ReleaseConfirmLayer::released, this, [this](quint64 released) {
            if (m_store)
                m_store->releaseUnverified(released);
        });
    }
    m_releaseConfirm->ask(copyId, row->title, row->accountName);
}

// Throws away the notices on show and builds one per failed row. refreshNotices() calls it only
// when the signature differs, which spares the buttons from being replaced on every row change.
void VideoLaunchView::rebuildRefNotices(const QList<VideoLaunchStore::Row> &failed, int others)
{
    // A notice's own button may have started this: the old ones go later.
    while (QLayoutItem *item = m_refNoticesLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // Its identifiers go now, the widgets on a later turn.
            w->setObjectName(QString());
            for (QObject *child : w->findChildren<QObject *>())
                child->setObjectName(QString());
            w->deleteLater();
        }
        // takeAt() hands the layout item over to the caller. Deleting it leaves its widget alone,
        // which is why the widget is disposed of separately above.
        delete item;
    }
    for (int n = 0; n < failed.size(); ++n) {
        const VideoLaunchStore::Row &row = failed.at(n);
        const quint64 copyId = row.copyId;
        // These ids count positions, so the first new notice has the same id as the first old one.
        // That is why the old names are cleared above: a search by name would otherwise meet
        // widgets waiting to be deleted.
        const QString id = QStringLiteral("video.reffail.") + QString::number(n);
        NoticeBand *notice = launchNotice(
            id, refFailureTitle(row.accountName),
            refFailureBody(row.refState.isFailed() ? row.refState.text() : QString(), others), NoticeBand::Kind::warning,
            m_refNotices);
        LabelButton *repick = Buttons::make(QStringLiteral("重选参考"), Buttons::primary({12, QFont::Bold, 14, 7, 9}),
                                            id + QStringLiteral(".repick"), notice);
        repick->setFixedHeight(30);
        LabelButton::Look sceneLook = Buttons::outlined({12, QFont::DemiBold, 14, 7, 9});
        sceneLook.fill = DSColor::white();
        sceneLook.border = DSColor::strokeStrong();
        LabelButton *scene = Buttons::make(QStringLiteral("改用参考场景(图)"), sceneLook, id + QStringLiteral(".scene"), notice);
        scene->setFixedHeight(30);
        LabelButton *skip = Buttons::make(QStringLiteral("跳过这条"),
                                          padded(Buttons::text(DSColor::inkMuted(), 12, QFont::Normal), 6, 0),
                                          id + QStringLiteral(".skip"), notice);
        skip->setFixedHeight(30);
        // The first two buttons open the same picker for the same copy and differ only in the side
        // it starts on.
        connect(repick, &QAbstractButton::clicked, this,
                [this, copyId]() { openRefPicker(copyId, ReferenceFocus::video); });
        connect(scene, &QAbstractButton::clicked, this,
                [this, copyId]() { openRefPicker(copyId, ReferenceFocus::scene); });
        connect(skip, &QAbstractButton::clicked, this, [this, copyId]() { skipFailed(copyId); });
        notice->addControl(repick);
        notice->addControl(scene);
        notice->addControl(skip);
        m_refNoticesLayout->addWidget(notice);
    }
}

void VideoLaunchView::refreshTableState()
{
    if (!m_store)
        return;
    const bool empty = m_store->rows().isEmpty();
    // Rows win over loading: a reload with rows already present keeps the table on show, and the
    // loading page appears only while there is nothing to list.
    QWidget *shown = m_table;
    if (empty)
        shown = m_store->loading() ? m_loadingRow : m_emptyState;
    // Only a change of page resizes the stack: sized to its hint on every
    // change of the rows, it would be laid out again, and the whole page
    // repainted, for a tick.
    if (shown == m_bodyPage)
        return;
    m_bodyPage = shown;
    m_body->setCurrentWidget(shown);
    // The stack is as tall as the page on show.
    for (int i = 0; i < m_body->count(); ++i) {
        QWidget *page = m_body->widget(i);
        // A stacked widget normally takes the size of its largest page. Ignoring the hidden pages'
        // height leaves the shown one to decide, so a short page isn't stretched to a long table's
        // height.
        page->setSizePolicy(QSizePolicy::Preferred, page == shown ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    m_body->adjustSize();
    m_body->updateGeometry();
}

void VideoLaunchView::refreshSelectAll()
{
    if (!m_store)
        return;
    // Ticks count only on eligible rows. With 6 rows, 4 of them eligible and 3 of those ticked,
    // the header gets 3 of 4 and shows a minus, whatever the other two hold.
    int eligible = 0;
    int on = 0;
    for (const auto &row : m_store->rows()) {
        if (!row.isEligible())
            continue;
        ++eligible;
        if (row.included)
            ++on;
    }
    m_header->showSelection(eligible, on, m_store->submitting());
}

void VideoLaunchView::refreshFooter()
{
    // The flag belongs to this view and not to the store, so it is handed over before the footer
    // redraws itself.
    m_footer->setCheckingBalance(m_checkingBalance);
    m_footer->refresh();
}

// Answers a change of the rows by refreshing every part that depends on them. During a bulk change
// it only notes that a refresh is due, and changeRowsAtOnce() calls it again at the end.
void VideoLaunchView::refreshForRows()
{
    if (m_holdingRows) {
        m_rowsPending = true;
        return;
    }
    m_rowsPending = false;
    refreshBanners();
    refreshNotices();
    refreshTableState();
    refreshSelectAll();
    refreshFooter();
}

// Ticks or clears every eligible row: with 2 of 3 ticked all become ticked, with 3 of 3 all are
// cleared. It does nothing while a submit runs.
void VideoLaunchView::toggleSelectAll()
{
    if (!m_store || m_store->submitting())
        return;
    int eligible = 0;
    bool allOn = true;
    for (const auto &row : m_store->rows()) {
        if (!row.isEligible())
            continue;
        ++eligible;
        allOn = allOn && row.included;
    }
    // With no eligible row the loop leaves allOn true, which would read as everything ticked. This
    // makes it false.
    allOn = allOn && eligible > 0;
    // One change of the store, however many rows: the boxes all cleared
    // when every one was ticked, else all ticked.
    changeRowsAtOnce([this, allOn]() { m_store->setAllIncluded(!allOn); });
}

// Runs a change with the row refreshes held, then makes one refresh if any was asked for. Calls
// may nest: the rollback restores the earlier value, so an inner call ends with the hold still on
// and leaves the refresh to the outermost one.
void VideoLaunchView::changeRowsAtOnce(const std::function<void()> &change)
{
    {
        // Declared before the flag's rollback and so released after it. Both are done by the end
        // of this block, so the refresh below runs with neither in force.
        const LaunchRowsModel::Hold hold(*m_model);
        const QScopedValueRollback<bool> holding(m_holdingRows, true);
        change();
    }
    if (m_rowsPending && !m_holdingRows)
        refreshForRows();
}

// Starts a task inside a bulk change. A QCoro task runs at once up to its first wait, so row
// changes made in that stretch are gathered into one refresh, while later ones arrive as usual.
// The caller must still await or spawn the returned task.
QCoro::Task<void> VideoLaunchView::startAtOnce(const std::function<QCoro::Task<void>()> &start)
{
    // The callback given to changeRowsAtOnce() returns nothing, so the task is carried out of it
    // through this optional.
    std::optional<QCoro::Task<void>> started;
    changeRowsAtOnce([&start, &started]() { started.emplace(start()); });
    return std::move(*started);
}

// Tells the keyboard which cells can be pressed. It has to agree with onCellClicked(): a column
// that acts there but is missing here could be clicked but not reached by keys.
bool VideoLaunchView::cellActs(const QModelIndex &index) const
{
    const VideoLaunchStore::Row *row = m_store ? m_model->rowAt(index.row()) : nullptr;
    if (!row)
        return false;
    switch (index.column()) {
    case LaunchRowsModel::IncludeColumn:
        return rowIncludeEnabled(*row, m_store->submitting());
    case LaunchRowsModel::AvatarColumn:
    case LaunchRowsModel::RefColumn:
        return true;
    default:
        return false;
    }
}

void VideoLaunchView::onCellClicked(const QModelIndex &index)
{
    if (!m_store)
        return;
    const VideoLaunchStore::Row *row = m_model->rowAt(index.row());
    if (!row)
        return;
    switch (index.column()) {
    case LaunchRowsModel::IncludeColumn:
        // Asked again at the click, as the mouse can reach a cell that cellActs() turns down, such
        // as the tick of a row during a submit.
        if (rowIncludeEnabled(*row, m_store->submitting()))
            m_store->toggleIncluded(row->copyId);
        break;
    case LaunchRowsModel::AvatarColumn:
        openAvatarPicker(row->copyId);
        break;
    case LaunchRowsModel::RefColumn:
        // A click on the cell has no side of its own, so the picker opens on the side last asked
        // for, be it by a cell or by a notice's button.
        openRefPicker(row->copyId, m_refFocus);
        break;
    default:
        break;
    }
}

void VideoLaunchView::clearAvatarTarget()
{
    m_avatarTarget.reset();
}

void VideoLaunchView::clearRefTarget()
{
    m_refTarget.reset();
}

QDialog *VideoLaunchView::avatarSheet() const
{
    return m_avatarSheet;
}

QDialog *VideoLaunchView::refSheet() const
{
    return m_refSheet;
}

void VideoLaunchView::openRefPicker(quint64 copyId, ReferenceFocus focus)
{
    if (!m_store)
        return;
    // The caller's id may be out of date, since a notice or cell can outlive its row for a moment.
    // Without a row no picker opens.
    const std::optional<int> index = m_store->rowIndex(copyId);
    if (!index)
        return;
    // The reference picker opens for this target on the side in refFocus; a
    // new target replaces the sheet of an earlier one.
    m_refFocus = focus;
    m_refTarget = VideoRowRef::of(m_store->rows().at(*index));
    if (QDialog *old = m_refSheet) {
        m_refSheet = nullptr;
        old->reject();
    }
    const auto alive = m_lifetime.guard();
    // The callback is made before the sheet exists, so it gets this shared slot, filled in once
    // the sheet is returned. Through it the callback can tell its own sheet from a later one.
    auto opened = std::make_shared<QDialog *>(nullptr);
    QDialog *sheet = presentReferencePicker(this, m_store, *m_refTarget, focus, m_context.pickers,
                                            [this, alive, opened]() {
                                                if (alive && (!m_refSheet || m_refSheet.data() == *opened))
                                                    clearRefTarget();
                                            });
    *opened = sheet;
    m_refSheet = sheet;
}

void VideoLaunchView::openAvatarPicker(quint64 copyId)
{
    if (!m_store)
        return;
    const std::optional<int> index = m_store->rowIndex(copyId);
    if (!index)
        return;
    // The digital-human picker opens for this target.
    m_avatarTarget = VideoRowRef::of(m_store->rows().at(*index));
    if (QDialog *old = m_avatarSheet) {
        m_avatarSheet = nullptr;
        old->reject();
    }
    const auto alive = m_lifetime.guard();
    // Shared with the callback for the same reason as in openRefPicker(): the sheet's address is
    // known only after the call that takes the callback.
    auto opened = std::make_shared<QDialog *>(nullptr);
    QDialog *sheet = presentAvatarPicker(this, m_store, *m_avatarTarget, m_context.pickers,
                                         [this, alive, opened]() {
                                             if (alive && (!m_avatarSheet || m_avatarSheet.data() == *opened))
                                                 clearAvatarTarget();
                                         });
    *opened = sheet;
    m_avatarSheet = sheet;
}

void VideoLaunchView::skipFailed(quint64 copyId)
{
    if (!m_store)
        return;
    const std::optional<int> index = m_store->rowIndex(copyId);
    // The reference may have moved on since the notice was drawn, for instance by a new pick.
    // Resetting it then would wipe the newer choice, so only a failed one is cleared.
    if (!index || !m_store->rows().at(*index).refState.isFailed())
        return;
    m_store->setRefState(copyId, RefState::missing());
}

// Opens the recharge panel, one at a time: while a sheet or its store is still held, further
// requests from the footer or the store's prompt are dropped.
void VideoLaunchView::openRecharge()
{
    if (m_rechargeStore || m_rechargeSheet || !m_store)
        return;
    std::shared_ptr<PayService> pay = m_context.payService();
    Q_ASSERT_X(pay, "VideoLaunchView::openRecharge", "the payment service factory made no service");
    const qint64 need = m_store->submittablePreChargeTotal();
    std::optional<RechargeGapContext> gap;
    // The panel is told about a gap only when there is something to pay for. With a total of 0 it
    // opens without one, as a plain recharge. A negative balance is passed on as 0.
    if (need >= 1) {
        RechargeGapContext context;
        context.source = RechargeGapContext::Source::batchSubmit;
        context.needTokens = need;
        context.balance = std::max<qint64>(m_store->balance(), 0);
        context.itemCount = int(m_store->submittableRows().size());
        gap = context;
    }

    // The recharge panel's balance centre: the launch store's (the period's).
    BalanceCenter &center = m_store->balanceCenter();
    // A guarded copy for the callbacks below, which may run after the view has gone and so can't
    // read m_store through it.
    QPointer<VideoLaunchStore> store = m_store;
    const RechargeSheet recharge = RechargeSheet::open(this, std::move(pay), gap, center, m_context.clock);
    // The balance re-read of a payment runs to its end even after the panel closed.
    connect(recharge.store, &RechargeStore::paid, recharge.store, [store]() {
        if (store)
            spawn(store->refreshBalance(), "VideoLaunchView.paidRefresh");
    });
    // The panel closes first, then the covered rows are submitted.
    QDialog *sheet = recharge.sheet;
    connect(recharge.view, &RechargeView::partialSubmitRequested, this,
            [this, alive = m_lifetime.guard(), sheet, store](int count) {
                // Closing first also empties the two recharge members through the finished handler
                // below. If the submit then prompts for a recharge again, openRecharge() isn't
                // turned away by the old panel.
                sheet->reject();
                if (!store)
                    return;
                auto submit = [store, count]() { return store->submitAffordable(count); };
                // With the tab gone the submit still goes ahead, just without gathering its row
                // changes, as there is no view left to refresh.
                spawn(alive ? startAtOnce(submit) : submit(), "VideoLaunchView.partialSubmit");
            });
    connect(sheet, &QDialog::finished, this, [this, alive = m_lifetime.guard(), sheet]() {
        // Compares the sheet before clearing, so a late finish of an earlier panel can't drop the
        // pointers to a newer one.
        if (alive && m_rechargeSheet == sheet) {
            m_rechargeSheet = nullptr;
            m_rechargeStore = nullptr;
        }
    });
    m_rechargeSheet = recharge.sheet;
    m_rechargeStore = recharge.store;
}

void VideoLaunchView::setCheckingBalance(bool value)
{
    if (m_checkingBalance == value)
        return;
    m_checkingBalance = value;
    refreshFooter();
}

// Starts the footer's submit unless a balance check or a submit is under way. The two tests cover
// successive stages, so a second click at either of them can't submit the batch twice.
void VideoLaunchView::submitFromFooter()
{
    if (!m_store || m_checkingBalance || m_store->submitting())
        return;
    // Set before the coroutine starts. The coroutine runs at once and clears the flag itself, so
    // setting it afterwards could leave the footer checking for good.
    setCheckingBalance(true);
    spawn(runSubmit(m_store, m_lifetime.guard(), this), "VideoLaunchView.submit");
}

// Reads the live balance, then submits. The store pointer and the guard are passed by value and so
// live in the coroutine's own frame across the waits. The view is a plain pointer and may be used
// only after the guard has been tested.
QCoro::Task<void> VideoLaunchView::runSubmit(QPointer<VideoLaunchStore> store, Lifetime::Guard alive,
                                             VideoLaunchView *view)
{
    if (!store)
        co_return;
    // Both calls carry the store's own token: the submit charges credits and
    // outlives the tab.
    co_await store->refreshLiveBalance();
    // The flag is cleared before the store is tested, so the footer doesn't stay in its checking
    // state if the store went away during the wait. No wait lies between this and the start of the
    // submit, so no click can slip in between.
    if (alive)
        view->setCheckingBalance(false);
    if (!store)
        co_return;
    // The submit turns its rows submitting one by one before it first
    // waits: while the tab is there they reach it as one change.
    const auto start = [store]() { return store->submit(); };
    QCoro::Task<void> submit = alive ? view->startAtOnce(start) : start();
    co_await submit;
}

void VideoLaunchView::startUp()
{
    spawn(runStartUp(m_context.accounts, m_store, m_lifetime.guard()), "VideoLaunchView.startUp");
}

// Loads the accounts if that hasn't been done yet, then has the store reload its rows for them.
// Like runSubmit(), it takes what it needs by value, so it doesn't rely on the view across a wait.
QCoro::Task<void> VideoLaunchView::runStartUp(QPointer<AccountsStore> accounts, QPointer<VideoLaunchStore> store,
                                              Lifetime::Guard alive)
{
    if (!accounts || !store)
        co_return;
    if (!accounts->loaded()) {
        co_await accounts->load();
        // The view, the accounts or the store may have gone during the load, so all three are
        // tested again. When the accounts were loaded already there was no wait and the first test
        // still holds.
        if (!alive || !accounts || !store)
            co_return;
    }
    // A list of its own, handed over to the reload, so a later change of the accounts can't alter
    // it while the reload waits.
    QList<TPAccount> roster = accounts->accounts();
    co_await store->reload(std::move(roster));
}

// Fits the columns to the view's width and gives the same result to the table and the header,
// which keeps the titles above their columns. At a width of 1180 the fit is given 1100. Setting
// just one of the two would put them out of line.
void VideoLaunchView::refitColumns()
{
    const LaunchColumnWidths widths = fitColumnWidths(width() - 80);
    m_table->setColumnWidths(widths);
    m_header->setWidths(widths);
}

void VideoLaunchView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The columns depend on the view's width, so they are fitted again on every resize, just as
    // the constructor does once at the start.
    refitColumns();
}

/*
 * Lays out a fixed header above a content slot and fills the slot with a newly built screen for
 * the tab held in m_tab. Tab changes from the strip, from a screen's signal or from a caller go
 * through setTab, which stores the tab, swaps the screen, updates the header and then emits
 * tabChanged. The store signals connected here refresh only the header's text and counts; the
 * screens get their stores from the context in showTabContent. Positions in allTabs double as the
 * strip's indexes, so titles, badges and selection depend on its order.
 */
#include "video/VideoView.h"

#include "accounts/AccountsStore.h"
#include "board/BoardView.h"
#include "board/VideoBoardStore.h"
#include "client/DSColor.h"
#include "client/PeriodMode.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/PlainLabel.h"
#include "ui/TabStrip.h"
#include "client/Spawn.h"
#include "ui/WidgetPaint.h"
#include "outputs/OutputStore.h"
#include "outputs/OutputView.h"
#include "video/VideoLaunchView.h"
#include "videolaunch/VideoLaunchStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A plain child widget that fills its own rectangle, so the bar colour lies behind the title, tabs
// and source label laid out in it.
class HeaderBar final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), DSColor::bar());
    }
};

} // namespace

// Members initialise in the order the class declares them, so m_context has taken over the
// argument before m_launch and m_board read from it. Moving m_context below them in the header
// would break this.
VideoView::VideoView(Context context, Tab tab, QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_launch(m_context.launch)
    , m_board(m_context.board)
    , m_tab(tab)
{
    // Both checks come before any screen is built, because showTabContent dereferences
    // scriptedMode for the board and output screens.
    Clock::required(m_context.clock, "VideoView");
    requiredMode(m_context.scriptedMode, "VideoView");
    auto *column = bareColumn(this, 0);
    buildHeader(column);
    auto *line = new QWidget(this);
    line->setFixedHeight(1);
    // A plain QWidget paints its palette's Window colour only with this flag set; without it the
    // one-pixel rule would not show.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, DSColor::faintRule());
    line->setPalette(palette);
    column->addWidget(line);
    m_contentLayout = new QVBoxLayout;
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_contentLayout, 1);

    // The stores are optional. With a null one the section still builds, and the source text and
    // badges read its figures as 0.
    if (m_launch)
        connect(m_launch, &VideoLaunchStore::rowsChanged, this, &VideoView::refreshHeader);
    if (m_board)
        connect(m_board, &VideoBoardStore::tasksChanged, this, &VideoView::refreshBadges);
    if (m_context.output)
        connect(m_context.output, &OutputStore::itemsChanged, this, &VideoView::refreshBadges);

    // The header is already built here, since the two refreshes write to m_tabs and m_source.
    // setTab can't do this first fill: m_tab already equals the wanted tab, so it would return at
    // once.
    showTabContent();
    refreshHeader();
    refreshBadges();

    // Coming on screen: the roster when it has not loaded, and the board's
    // tasks for the badge unless the board (which polls itself) is shown.
    if (m_context.accounts && !m_context.accounts->loaded())
        spawn(m_context.accounts->load(), "VideoView.loadAccounts");
    if (m_context.output)
        m_context.output->startPolling();
    refreshBoardTasksUnlessBoard();
}

// Left to QObject, child widgets are deleted in the base destructor, after this class's members
// are gone. Deleting the screen here lets its teardown still reach a whole VideoView.
VideoView::~VideoView()
{
    // The tab's screen goes before the section's header it may call into.
    delete m_content;
    m_content = nullptr;
}

// The position of a tab in this list is its index in the tab strip; the other methods translate
// with indexOf and at.
const QList<VideoView::Tab> &VideoView::allTabs()
{
    static const QList<Tab> tabs{Tab::Launch, Tab::Board, Tab::Output};
    return tabs;
}

void VideoView::buildHeader(QVBoxLayout *column)
{
    auto *header = new HeaderBar(this);
    header->setFixedHeight(50);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(16);
    QLabel *title = makePlainLabel(QStringLiteral("视频"), designFont(15, QFont::Bold), DSColor::ink(), header);
    title->setObjectName(QStringLiteral("content.video"));
    row->addWidget(title);

    m_tabs = new TabStrip(header);
    // Must keep the order and length of allTabs: the loop pairs entry i here with tab i there, so
    // a new tab needs an entry in both.
    const std::pair<QString, QString> titles[] = {
        {QStringLiteral("批量发起"), QStringLiteral("video.tab.launch")},
        {QStringLiteral("批次工作台"), QStringLiteral("video.tab.board")},
        {QStringLiteral("成片下载"), QStringLiteral("video.tab.output")},
    };
    for (int i = 0; i < allTabs().size(); ++i)
        m_tabs->addTab(titles[i].first, i, titles[i].second);
    connect(m_tabs, &TabStrip::chosen, this, [this](int index) { setTab(allTabs().at(index)); });
    m_tabs->addBadge(int(allTabs().indexOf(Tab::Board)), DSColor::brand());
    m_tabs->addBadge(int(allTabs().indexOf(Tab::Output)), DSColor::success());
    row->addWidget(m_tabs);

    m_source = makePlainLabel(QString(), designFont(11), DSColor::inkMuted(), header);
    m_source->setObjectName(QStringLiteral("video.source"));
    row->addWidget(m_source);
    row->addStretch(1);
    column->addWidget(header);
}

// Choosing the current tab again does nothing, so its screen keeps its view state and no signal
// goes out. Listeners of tabChanged find the new screen and header already in place.
void VideoView::setTab(Tab tab)
{
    if (m_tab == tab)
        return;
    m_tab = tab;
    showTabContent();
    refreshHeader();
    Q_EMIT tabChanged(tab);
    refreshBoardTasksUnlessBoard();
}

// Fetches the tasks whose active count feeds the board badge. tasksChanged then brings the new
// count in through refreshBadges.
void VideoView::refreshBoardTasksUnlessBoard()
{
    if (m_tab == Tab::Board || !m_board)
        return;
    spawn(m_board->refreshTasks(), "VideoView.refreshBoardTasks");
}

// Replaces the current screen by one for m_tab, so m_tab must be set before the call. Each branch
// has to leave a widget in m_content, because the lines after the switch use it unchecked; a
// missing store therefore gives an empty QWidget.
void VideoView::showTabContent()
{
    if (m_content) {
        // The old screen may be the sender of this change: it goes later,
        // and hears nothing more from the launch store meanwhile.
        if (m_launch)
            QObject::disconnect(m_launch, nullptr, m_content, nullptr);
        // Taken out of the layout at once, so the old screen doesn't share the space with the new
        // one until the event loop deletes it.
        m_contentLayout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    switch (m_tab) {
    case Tab::Launch: {
        VideoLaunchView::Context context;
        context.store = m_context.launch;
        context.accounts = m_context.accounts;
        context.clock = m_context.clock;
        context.payService = m_context.payService;
        context.pickers = m_context.pickers;
        auto *launch = new VideoLaunchView(context, this);
        connect(launch, &VideoLaunchView::submitted, this, &VideoView::onSubmitted);
        connect(launch, &VideoLaunchView::goReviewRequested, this, &VideoView::goReviewRequested);
        m_content = launch;
        break;
    }
    case Tab::Board: {
        if (!m_board) {
            m_content = new QWidget(this);
            m_content->setObjectName(QStringLiteral("video.board"));
            break;
        }
        BoardView::Context context;
        context.store = m_board;
        context.payService = m_context.payService;
        context.clock = m_context.clock;
        context.scriptedMode = m_context.scriptedMode;
        context.pickExportURL =
            m_context.pickExportURL ? m_context.pickExportURL : exportURLPicker(*m_context.scriptedMode);
        // Parented to this view, while the signals below lead back into setTab. The board may thus
        // be replaced while it is still emitting, which the deferred deletion above allows.
        auto *board = new BoardView(context, this);
        connect(board, &BoardView::relaunchRequested, this,
                [this](const RelaunchTarget &target) { relaunch(target.scriptText, target.oralTextId); });
        connect(board, &BoardView::openOutputsRequested, this, &VideoView::openOutputs);
        m_content = board;
        break;
    }
    case Tab::Output:
        if (m_context.output)
            m_content = new OutputView(m_context.output, *m_context.scriptedMode, {}, this);
        else
            m_content = new QWidget(this);
        m_content->setObjectName(QStringLiteral("video.output"));
        break;
    }
    m_contentLayout->addWidget(m_content);
    m_content->show();
}

VideoLaunchView *VideoView::launchView() const
{
    // Gives null for another tab's screen, and also for a null m_content, which qobject_cast
    // accepts.
    return qobject_cast<VideoLaunchView *>(m_content);
}

// Runs on tab changes and whenever the launch rows change. With 3 rows on the launch tab the label
// reads "来自文案审核 · 3 条已确定文案"; with no rows, or on another tab, it is hidden and emptied.
void VideoView::refreshHeader()
{
    m_tabs->setCurrent(int(allTabs().indexOf(m_tab)));
    const qsizetype rows = m_launch ? m_launch->rows().size() : 0;
    const bool showSource = m_tab == Tab::Launch && rows > 0;
    m_source->setVisible(showSource);
    m_source->setText(showSource ? QString(QStringLiteral("来自文案审核 · ") + QString::number(rows)
                                           + QStringLiteral(" 条已确定文案"))
                                 : QString());
}

void VideoView::refreshBadges()
{
    const int active = m_board ? m_board->tally().active : 0;
    m_tabs->setCount(int(allTabs().indexOf(Tab::Board)), active);
    const int today = m_context.output ? m_context.output->todayCount() : 0;
    m_tabs->setCount(int(allTabs().indexOf(Tab::Output)), today);
}

// Switches first, so the board screen exists by the time the store selects the batch. The launch
// screen that sent the signal is only hidden and scheduled for deletion by then.
void VideoView::onSubmitted(quint64 batchId)
{
    setTab(Tab::Board);
    // Not tied to the section: the board store selects the new batch even
    // when the section goes meanwhile.
    if (m_board)
        spawn(m_board->selectBatch(batchId), "VideoView.selectBatch");
}

// The store is told before the switch, so a newly built launch screen starts from a store that
// already has the copy focused. If the launch tab is already shown, setTab returns early and only
// the store call has an effect.
void VideoView::relaunch(const QString &scriptText, quint64 oralTextId)
{
    if (m_launch)
        m_launch->focusCopy(scriptText, oralTextId);
    setTab(Tab::Launch);
}

void VideoView::openOutputs()
{
    setTab(Tab::Output);
}

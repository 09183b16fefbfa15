/*
 * Builds the outputs screen once and then redraws parts of it from the store. User actions such as
 * the tab, the switch and the pack button go to the store, and its change signals lead back to the
 * render methods, so the widgets hold no settings of their own. Texts and counts alter widths, so
 * the header is measured again after they change and on each resize. The player sheet has a
 * separate life: playPreview opens it, and its finished signal, closeSheet or the destructor
 * clears it.
 */
#include "outputs/OutputView.h"

#include "board/VideoPlayerSheet.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "ui/ClearLayout.h"
#include "ui/NoticeBand.h"
#include "client/LaunchArgs.h"
#include "ui/PlainLabel.h"
#include "client/Spawn.h"
#include "ui/SegmentedControl.h"
#include "ui/WidgetPaint.h"
#include "outputs/OutputButtons.h"
#include "outputs/OutputCardGrid.h"
#include "outputs/OutputCardTexts.h"
#include "outputs/OutputNotes.h"
#include "outputs/OutputStore.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include "ui/KitButton.h"

namespace {

// The auto-download switch: a small switch and its line on a capsule.
class AutoDownloadToggle final : public KitButton
{
public:
    // A click does not flip the switch by itself. The view asks the store to change, and setOn is
    // called when the store reports the new value.
    explicit AutoDownloadToggle(QWidget *parent)
        : KitButton(parent)
    {
        setObjectName(QStringLiteral("output.autodl"));
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFont(designFont(11.5, QFont::DemiBold));
        setOn(true);
    }

    void setOn(bool on)
    {
        m_on = on;
        setText(on ? QStringLiteral("合成后自动下载 · 完成弹系统通知") : QStringLiteral("自动下载已关 · 需要时手动点下载"));
        setAccessibleDescription(on ? QStringLiteral("已开启") : QStringLiteral("已关闭"));
        // The two texts differ in length, so the size hint changes with the state and the layout
        // has to ask for it again.
        updateGeometry();
        update();
    }

    bool on() const { return m_on; }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // From left to right: padding 12, track 26, gap 8, the text, padding 12. A text 200 wide
        // gives 258. The height leaves 6 above and below the taller of the track and the text.
        return QSize(12 + 26 + 8 + metrics.horizontalAdvance(text()) + 12, std::max(15, metrics.height()) + 12);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        WidgetPaint::paintCard(painter, box, box.height() / 2, m_on ? DSColor::successTint() : DSColor::hairline());
        const QRectF track(12, (box.height() - 15) / 2, 26, 15);
        WidgetPaint::paintCard(painter, track, 7.5, m_on ? DSColor::success() : DSColor::inkFaint());
        // The knob is 11 wide and keeps 2 from the track's end. The track runs from 12 to 38, so
        // the knob starts at 25 when on and at 14 when off.
        const qreal knobX = m_on ? track.right() - 2 - 11 : track.left() + 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(DSColor::white());
        painter.drawEllipse(QRectF(knobX, track.top() + 2, 11, 11));
        painter.setFont(font());
        painter.setPen(m_on ? DSColor::successDeep() : DSColor::inkTertiary());
        painter.drawText(QRectF(track.right() + 8, 0, box.width() - track.right() - 8 - 12, box.height()),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    }

private:
    bool m_on = true;
};

// Only the fill and the ink depend on the active flag; renderHeader relies on this when it
// compares looks.
OutputSymbolButton::Look packLook(bool active)
{
    OutputSymbolButton::Look look;
    look.symbolSize = 10;
    look.titleSize = 12.5;
    look.spacing = 7;
    look.hPadding = 15;
    look.vPadding = 7;
    look.radius = 9;
    look.fill = active ? DSColor::brand() : DSColor::hairline();
    look.ink = active ? DSColor::white() : DSColor::inkFaint();
    return look;
}

} // namespace

OutputView::OutputView(OutputStore *store, bool scriptedMode, ChangeFolder onChangeFolder, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_onChangeFolder(std::move(onChangeFolder))
{
    setObjectName(QStringLiteral("output.view"));
    m_pickFolder = [](QWidget *parent) { return pickOutputFolder(processArguments(), parent); };
    m_sheetFactory = [clock = m_store->clock()](const VideoPlayTarget &target, QWidget *parent) -> QDialog * {
        return new VideoPlayerSheet(target, *clock, parent);
    };

    auto *column = bareColumn(this, 0);
    buildHeader(column);
    column->addWidget(buildErrorBand());
    column->addWidget(buildNoticeBand());

    m_content = new QStackedWidget(this);
    m_grid = new OutputCardGrid(store, scriptedMode, m_content);
    connect(m_grid, &OutputCardGrid::playRequested, this, &OutputView::playPreview);
    m_loading = new QWidget(m_content);
    m_loading->setObjectName(QStringLiteral("output.loading"));
    m_loading->setAccessibleDescription(OutputNotes::loadingTitle() + QStringLiteral(" · ") + OutputNotes::loadingHint());
    auto *loadingColumn = new QVBoxLayout(m_loading);
    loadingColumn->addWidget(OutputNotes::makeLoadingNotes(m_loading), 0, Qt::AlignCenter);
    m_empty = new QWidget(m_content);
    m_empty->setObjectName(QStringLiteral("output.empty"));
    auto *emptyColumn = new QVBoxLayout(m_empty);
    QWidget *emptyNotes = OutputNotes::makeEmptyNotes(OutputTab::Today, m_empty);
    // The label is found by its object name inside the notes; renderContent copes with it being
    // absent.
    m_emptyTitle = emptyNotes->findChild<QLabel *>(QStringLiteral("output.empty.title"));
    emptyColumn->addWidget(emptyNotes, 0, Qt::AlignCenter);
    m_content->addWidget(m_grid);
    m_content->addWidget(m_loading);
    m_content->addWidget(m_empty);
    column->addWidget(m_content, 1);

    if (m_store) {
        connect(m_store, &OutputStore::itemsChanged, this, &OutputView::renderItems);
        // A download step touches its card alone; the header follows only
        // when a video became (or stopped being) downloaded.
        connect(m_store, &OutputStore::downloadStateChanged, this,
                [this](const QString &taskId, const DownloadState &state) {
                    if (m_grid->setDownload(taskId, state))
                        renderHeader();
                });
        connect(m_store, &OutputStore::tabChanged, this, &OutputView::renderItems);
        connect(m_store, &OutputStore::loadingChanged, this, [this] {
            renderHeader();
            renderContent();
        });
        connect(m_store, &OutputStore::loadedOnceChanged, this, [this] {
            renderHeader();
            renderContent();
        });
        connect(m_store, &OutputStore::errorMsgChanged, this, &OutputView::renderError);
        connect(m_store, &OutputStore::noticeChanged, this, &OutputView::renderNotice);
        connect(m_store, &OutputStore::autoDownloadChanged, this, [this] {
            renderToggle();
            // The cards are given the auto-download flag along with their items, so the same items
            // are set again with the new value.
            m_grid->setItems(m_grid->items(), m_store->autoDownload());
        });
        connect(m_store, &OutputStore::rootChanged, this, &OutputView::renderFolder);
        connect(m_store, &OutputStore::groupByAccountChanged, this, &OutputView::renderFolder);
    }
    // The signals report later changes only, so the current state is drawn once here, after all
    // the widgets exist.
    renderToggle();
    renderFolder();
    renderError();
    renderNotice();
    renderItems();
}

OutputView::~OutputView()
{
    m_lifetime.end();
    if (m_sheet) {
        // The sheet goes with the screen; that is not the user closing it.
        QDialog *sheet = m_sheet;
        m_sheet = nullptr;
        // Disconnected before the deletion so that the finished handler set in playPreview cannot
        // run on a view that is being destroyed.
        disconnect(sheet, nullptr, this, nullptr);
        delete sheet;
    }
}

void OutputView::setFolderPicker(FolderPicker picker)
{
    m_pickFolder = std::move(picker);
}

void OutputView::setSheetFactory(SheetFactory factory)
{
    m_sheetFactory = std::move(factory);
}

void OutputView::buildHeader(QVBoxLayout *column)
{
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("output.header"));
    auto *rows = new QVBoxLayout(m_header);
    rows->setContentsMargins(24, 14, 24, 2);
    rows->setSpacing(8);
    m_firstRow = new QHBoxLayout;
    m_firstRow->setSpacing(12);
    m_secondRow = new QHBoxLayout;
    m_secondRow->setSpacing(12);
    rows->addLayout(m_firstRow);
    rows->addLayout(m_secondRow);

    m_tabSwitch = new SegmentedControl(m_header);
    m_tabSwitch->setFont(designFont(12));
    // The segments start without titles; renderHeader fills them in with the counts.
    m_tabSwitch->addSegment(QString(), int(OutputTab::Today), QStringLiteral("output.tab.today"));
    m_tabSwitch->addSegment(QString(), int(OutputTab::All), QStringLiteral("output.tab.all"));
    m_tabSwitch->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The choice goes to the store, whose tabChanged signal then redraws the items and the
    // selected segment.
    connect(m_tabSwitch, &SegmentedControl::chosen, this, [this](int tab) {
        if (m_store)
            m_store->setTab(OutputTab(tab));
    });

    m_toggle = new AutoDownloadToggle(m_header);
    connect(m_toggle, &QAbstractButton::clicked, this, [this] {
        if (m_store)
            m_store->setAutoDownload(!m_store->autoDownload());
    });

    m_folder = makePlainLabel(QString(), designFont(11.5), DSColor::inkMuted(), m_header);
    m_folder->setObjectName(QStringLiteral("output.folder"));

    LabelButton::Look link = Buttons::text(DSColor::brand(), 11.5, QFont::DemiBold);
    link.hPadding = 0;
    m_changeFolder = Buttons::make(QStringLiteral("更改目录"), link, QStringLiteral("output.changedir"), m_header);
    connect(m_changeFolder, &QAbstractButton::clicked, this, &OutputView::changeFolder);

    m_pack = new OutputSymbolButton(QString(), packLook(false), m_header);
    m_pack->setObjectName(QStringLiteral("output.pack"));
    m_pack->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_pack, &QAbstractButton::clicked, this, [this] {
        if (m_store)
            m_store->downloadTodayAll();
    });

    column->addWidget(m_header);
    // Comes last because the measuring reads the size hints of all five header widgets, and this
    // call is what first puts them into the rows.
    arrangeHeader();
}

void OutputView::arrangeHeader()
{
    // One row when every element at its natural size and the gap at its
    // minimum fit the width offered, else two.
    const int natural = 48 + m_tabSwitch->sizeHint().width() + m_toggle->sizeHint().width()
        + m_folder->sizeHint().width() + m_changeFolder->sizeHint().width() + m_pack->sizeHint().width() + 5 * 12 + 8;
    // The 48 is the header's left and right margins of 24. With widgets 160, 260, 300, 60 and 180
    // wide the sum is 960 + 48 + 60 + 8 = 1076, so a view 1100 wide gets one row and one 1000 wide
    // gets two.
    const bool oneRow = natural <= width();
    // In one row the header asks the window for no more than two rows
    // take, so a window shown wide can be narrowed again: the header then
    // goes to two rows.
    const int twoRows = 48 + std::max(m_tabSwitch->minimumSizeHint().width() + m_toggle->minimumSizeHint().width()
                                          + m_pack->minimumSizeHint().width() + 2 * 12 + 8,
                                      m_folder->minimumSizeHint().width() + m_changeFolder->minimumSizeHint().width() + 12);
    // Set before the early return below, because texts can change the needed width while the
    // number of rows stays the same. In two rows, 0 drops the explicit minimum and leaves it to
    // the layout.
    m_header->setMinimumWidth(oneRow ? twoRows : 0);
    // Resizing calls this often, so the rows are rebuilt only when their number changes. The first
    // pass needs m_arranged, since m_oneRow starts out true and a one-row header would otherwise
    // never be filled.
    if (m_arranged && oneRow == m_oneRow)
        return;
    m_arranged = true;
    m_oneRow = oneRow;
    // Both rows are emptied first, because the folder label and its button move between them.
    detachLayoutItems(m_firstRow);
    detachLayoutItems(m_secondRow);
    m_firstRow->addWidget(m_tabSwitch, 0, Qt::AlignVCenter);
    m_firstRow->addWidget(m_toggle, 0, Qt::AlignVCenter);
    if (oneRow) {
        m_firstRow->addWidget(m_folder, 0, Qt::AlignVCenter);
        m_firstRow->addWidget(m_changeFolder, 0, Qt::AlignVCenter);
    }
    // The value is -4: it takes 4 back from the row's spacing of 12, leaving the gap of 8 that the
    // width sum above allows for.
    m_firstRow->addSpacing(8 - 12);
    // The stretch takes the spare width and pushes the pack button to the right edge.
    m_firstRow->addStretch(1);
    m_firstRow->addWidget(m_pack, 0, Qt::AlignVCenter);
    if (!oneRow) {
        m_secondRow->addWidget(m_folder, 0, Qt::AlignVCenter);
        m_secondRow->addWidget(m_changeFolder, 0, Qt::AlignVCenter);
        m_secondRow->addStretch(1);
    }
}

QWidget *OutputView::buildErrorBand()
{
    m_errorBand = new NoticeBand(NoticeBand::Kind::failure, QStringLiteral("output.error"), this);
    return m_errorBand;
}

QWidget *OutputView::buildNoticeBand()
{
    m_noticeBand = new NoticeBand(NoticeBand::Kind::success, QStringLiteral("output.notice"), this);
    LabelButton *closeButton = m_noticeBand->addCloseButton(QStringLiteral("output.notice.close"), QStringLiteral("关闭提示"));
    connect(closeButton, &QAbstractButton::clicked, this, [this] {
        // Closing clears the notice in the store instead of hiding the band, so the two cannot
        // disagree; renderNotice hides the band once the store holds no text.
        if (m_store)
            m_store->setNotice(std::nullopt);
    });
    return m_noticeBand;
}

void OutputView::renderItems()
{
    if (!m_store)
        return;
    // The grid is filled first because renderContent decides by the grid's items which panel to
    // show.
    m_grid->setItems(m_store->visibleItems(), m_store->autoDownload());
    renderHeader();
    renderTabs();
    renderContent();
}

void OutputView::renderHeader()
{
    if (!m_store)
        return;
    const bool loading = m_store->loading();
    const bool loadedOnce = m_store->loadedOnce();
    const QString today = OutputCardTexts::countText(m_store->todayCount(), loading, loadedOnce);
    m_tabSwitch->setTitle(int(OutputTab::Today), QStringLiteral("今天 ") + today);
    // Counts the store's whole list whichever tab is chosen, while the grid receives just the
    // visible items.
    m_tabSwitch->setTitle(
        int(OutputTab::All),
        QStringLiteral("全部 ") + OutputCardTexts::countText(int(m_store->items().size()), loading, loadedOnce));
    m_pendingToday = m_store->todayPendingCount();
    // The button's number is today's total, but its state follows what is still to download: with
    // 5 videos today and none pending it reads 5 and is disabled.
    const bool active = m_pendingToday >= 1;
    m_pack->setTitle(QStringLiteral("打包下载今天全部(") + today + QLatin1Char(')'));
    // Comparing the fill is enough to detect a change of state, and it spares setting the same
    // look on each download step.
    if (m_pack->look().fill != packLook(active).fill)
        m_pack->setLook(packLook(active));
    m_pack->setEnabled(active);
    // New counts can widen the tabs and the pack button, so one row may no longer fit.
    arrangeHeader();
}

void OutputView::renderTabs()
{
    if (!m_store)
        return;
    m_tabSwitch->setCurrent(int(m_store->tab()));
}

void OutputView::renderToggle()
{
    // The cast holds because buildHeader creates m_toggle as this class. The field has the base
    // type since the class is local to this source file.
    if (m_store)
        static_cast<AutoDownloadToggle *>(m_toggle)->setOn(m_store->autoDownload());
}

void OutputView::renderFolder()
{
    if (!m_store)
        return;
    const QString text = m_store->folderLayoutText();
    m_folder->setText(text);
    m_folder->setAccessibleDescription(text);
    // A longer folder path can push the header to two rows, and a shorter one can bring it back to
    // one.
    arrangeHeader();
}

void OutputView::renderError()
{
    const std::optional<QString> message = m_store ? m_store->errorMsg() : std::nullopt;
    m_errorBand->setNotice(NoticeBand::Kind::failure, message.value_or(QString()));
    // Visibility follows whether there is a message, not whether its text is empty; the empty
    // string above merely clears the band while it is hidden.
    m_errorBand->setVisible(message.has_value());
}

void OutputView::renderNotice()
{
    const std::optional<QString> notice = m_store ? m_store->notice() : std::nullopt;
    // A notice of something that did not happen is no success.
    const bool failed = m_store && m_store->noticeIsFailure();
    m_noticeBand->setNotice(failed ? NoticeBand::Kind::failure : NoticeBand::Kind::success, notice.value_or(QString()));
    m_noticeBand->setVisible(notice.has_value());
}

void OutputView::renderContent()
{
    if (!m_store)
        return;
    // Listed items win even during a refresh. Without items, the loading panel shows only while
    // the first load is running; a later refresh of an empty list keeps the empty panel, so the
    // screen does not flicker between the two.
    QWidget *shown = m_empty;
    if (!m_grid->items().isEmpty())
        shown = m_grid;
    else if (m_store->loading() && !m_store->loadedOnce())
        shown = m_loading;
    // The title depends on the tab and is updated even while another panel is shown, so it is
    // already right when the empty panel appears.
    const QString title = OutputNotes::emptyTitle(m_store->tab());
    if (m_emptyTitle)
        m_emptyTitle->setText(title);
    m_empty->setAccessibleDescription(title + QStringLiteral(" · ") + OutputNotes::emptyHint());
    if (m_content->currentWidget() != shown)
        m_content->setCurrentWidget(shown);
}

void OutputView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; those do not start another refresh.
    if (!m_store || event->spontaneous())
        return;
    // Carried by the store: leaving the screen never cancels a cycle.
    m_store->startPolling();
    spawn(m_store->refresh(), "OutputView.appear");
}

void OutputView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The width has changed, which can alter the number of header rows.
    arrangeHeader();
}

void OutputView::changeFolder()
{
    // A supplied callback replaces the chooser entirely, and setting the root is then not done
    // here.
    if (m_onChangeFolder) {
        m_onChangeFolder();
        return;
    }
    const QPointer<OutputView> self(this);
    const std::optional<QString> folder = m_pickFolder ? m_pickFolder(this) : std::nullopt;
    // The modal chooser ran an event loop: the screen or the store may have
    // gone meanwhile.
    if (!self || !m_store || !folder)
        return;
    // The store ignores an empty or unchanged folder; otherwise its rootChanged signal updates the
    // label through renderFolder.
    m_store->setRoot(*folder);
}

void OutputView::playPreview(const OutputItem &item)
{
    const std::optional<VideoPlayTarget> target = OutputCardTexts::playTarget(item);
    if (!target)
        return;
    // Asking for the video that is already open leaves its sheet alone instead of starting it
    // over.
    if (m_sheet && m_playing && m_playing->id == target->id)
        return;
    // Must come before m_playing is set, because closeSheet resets it.
    closeSheet();
    m_playing = target;
    QDialog *sheet = m_sheetFactory(*target, this);
    m_sheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // A sheet that is no longer the current one must not clear the state of its successor.
        if (m_sheet != sheet)
            return;
        m_sheet = nullptr;
        m_playing.reset();
        // Deletion is deferred because this runs inside the sheet's own signal.
        sheet->deleteLater();
    });
    sheet->setWindowModality(Qt::WindowModal);
    // Unlike exec, open returns at once, so the cleanup is left to the finished handler, which is
    // connected beforehand.
    sheet->open();
}

void OutputView::closeSheet()
{
    if (!m_sheet)
        return;
    QDialog *old = m_sheet;
    m_sheet = nullptr;
    m_playing.reset();
    // The state is cleared and the handler disconnected before reject, which emits finished at
    // once; the closing is thus handled here alone.
    disconnect(old, nullptr, this, nullptr);
    old->reject();
    // Reject only hides the dialog, so it still has to be deleted, and deferring that lets events
    // under way in the old sheet finish first.
    old->deleteLater();
}

#include "review/ReviewView.h"

#include "accounts/AccountsStore.h"
#include "client/ActivityIndicator.h"
#include "client/Chip.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/PlainLabel.h"
#include "client/Spawn.h"
#include "copywriting/CopyBatchStore.h"
#include "copywriting/CopywritingService.h"
#include "review/EditSheet.h"
#include "review/RefineSheet.h"
#include "review/ReviewTitle.h"
#include "review/ReviewWidgets.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>

using namespace ReviewWidgets;

namespace {

const QString kEmptyTitle = QStringLiteral("待审文案");
const QString kAllPendingTitle = QStringLiteral("全部待选 · 所有账号");

bool hasConfirmed(const ReviewStore::Group &group)
{
    return std::any_of(group.cards.cbegin(), group.cards.cend(),
                       [](const ReviewStore::Card &card) { return card.confirmed; });
}

// A widget with a flat background colour.
void fillBackground(QWidget *widget, const QColor &color)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

ButtonLook outlinedLook(const QColor &text, const QColor &fill, int hPadding, int vPadding)
{
    ButtonLook look;
    look.text = text;
    look.fill = fill;
    look.outlineOpacity = 0.15;
    look.hPadding = hPadding;
    look.vPadding = vPadding;
    look.disabledText = DSColor::inkFaint();
    return look;
}

// A band of the desk's group frames, stacked top to bottom at the band's
// width. It remembers each frame's height and measures again only a frame
// that asked for a new layout: a change of one group measures that frame,
// places the frames of its band and tells the column of bands, and nothing
// walks every group of the desk. (A layout here would measure every frame
// again at each width the scroll area asks about.)
class FrameBand final : public QWidget
{
public:
    FrameBand(int spacing, QWidget *parent)
        : QWidget(parent)
        , m_spacing(spacing)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    const QList<QWidget *> &frames() const { return m_frames; }

    // Takes the frames in order (from another band too).
    void setFrames(const QList<QWidget *> &frames)
    {
        for (QWidget *frame : frames) {
            QWidget *before = frame->parentWidget();
            if (before == this)
                continue;
            if (before)
                frame->removeEventFilter(before);
            // Hidden by the move; the desk shows it again.
            frame->setParent(this);
            frame->installEventFilter(this);
        }
        m_frames = frames;
        m_totals.clear();
        for (auto it = m_heights.begin(); it != m_heights.end();) {
            if (m_frames.contains(static_cast<QWidget *>(const_cast<QObject *>(it.key()))))
                ++it;
            else
                it = m_heights.erase(it);
        }
        // Placed on the next pass of layouts: the desk is still filling the
        // frames in.
        updateGeometry();
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        const auto known = m_totals.constFind(width);
        if (known != m_totals.cend())
            return *known;
        int height = 0;
        int shown = 0;
        for (QWidget *frame : m_frames) {
            if (frame->isHidden())
                continue;
            height += frameHeight(frame, width);
            ++shown;
        }
        height += std::max(0, shown - 1) * m_spacing;
        m_totals.insert(width, height);
        return height;
    }

    QSize minimumSizeHint() const override
    {
        int width = 0;
        for (QWidget *frame : m_frames) {
            if (!frame->isHidden())
                width = std::max(width, frame->minimumSizeHint().width());
        }
        return QSize(width, 0);
    }

    QSize sizeHint() const override
    {
        // The width the band has: the column of bands then asks for heights
        // at that width only, which the frames remember (at their narrowest
        // they would be measured again on every change).
        const int width = std::max(minimumSizeHint().width(), this->width());
        return QSize(width, heightForWidth(width));
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            relayout();
        return QWidget::event(event);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::LayoutRequest:
            // The frame's parts changed: measured again.
            m_heights.remove(watched);
            m_totals.clear();
            QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
            break;
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            m_totals.clear();
            QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    int frameHeight(QWidget *frame, int width) const
    {
        auto found = m_heights.find(frame);
        if (found == m_heights.end())
            found = m_heights.insert(frame, Measures{{{-1, 0}, {-1, 0}}});
        Measures &known = *found;
        for (const auto &[w, h] : known) {
            if (w == width)
                return h;
        }
        const int hfw = frame->hasHeightForWidth() ? frame->heightForWidth(width) : -1;
        const int height = hfw >= 0 ? hfw : frame->sizeHint().height();
        // The scroll area asks at the band's width and at its narrowest.
        known[1] = known[0];
        known[0] = {width, height};
        return height;
    }

    void relayout()
    {
        updateGeometry();
        place();
    }

    void place()
    {
        // Not laid out yet: nothing to measure the frames at.
        if (width() <= 0)
            return;
        int y = 0;
        for (QWidget *frame : std::as_const(m_frames)) {
            if (frame->isHidden())
                continue;
            const int height = frameHeight(frame, width());
            frame->setGeometry(0, y, width(), height);
            y += height + m_spacing;
        }
    }

    // The last two widths a frame was measured at, with its heights.
    using Measures = std::array<std::pair<int, int>, 2>;

    int m_spacing;
    QList<QWidget *> m_frames;
    mutable QHash<const QObject *, Measures> m_heights;
    // The band's height by width, until a frame changes.
    mutable QHash<int, int> m_totals;
};

ButtonLook launchLook(bool enabled)
{
    ButtonLook look;
    look.text = DSColor::white();
    QColor fill = DSColor::brand();
    if (!enabled)
        fill.setAlphaF(0.55f);
    look.fill = fill;
    look.hPadding = 19;
    look.vPadding = 10;
    return look;
}

} // namespace

ReviewView::ReviewView(ReviewStore *store, AccountsStore *accounts, CopyBatchStore *batch,
                       std::function<void()> onLaunchVideo, std::function<void()> onGoLaunch,
                       RefineServices refine, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_accounts(accounts)
    , m_batch(batch)
    , m_onLaunchVideo(std::move(onLaunchVideo))
    , m_onGoLaunch(std::move(onGoLaunch))
    , m_refine(std::move(refine))
{
    setObjectName(QStringLiteral("review.view"));
    m_actions.togglePick = [this](quint64 id, bool picked) { togglePick(id, picked); };
    m_actions.openRefine = [this](const ReviewCardRef &ref) { openRefine(ref); };
    m_actions.openEdit = [this](const ReviewCardRef &ref) { openEdit(ref); };
    m_actions.toggleExpanded = [this](quint64 id) { toggleExpanded(id); };

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(divider(0.3, this));
    m_error = label(QString(), 11, QFont::Normal, DSColor::danger(), this, QStringLiteral("review.error"));
    m_error->setWordWrap(true);
    m_error->setContentsMargins(24, 6, 24, 6);
    fillBackground(m_error, DSColor::dangerTint());
    column->addWidget(m_error);

    m_body = new QStackedWidget(this);
    m_body->addWidget(buildMatrix());
    m_body->addWidget(buildEmptyState());
    column->addWidget(m_body, 1);
    column->addWidget(divider(0.4, this));
    column->addWidget(buildLaunchBar());
    installShortcuts();

    connect(store, &ReviewStore::groupsChanged, this, &ReviewView::scheduleRefresh);
    connect(store, &ReviewStore::busyCardIdChanged, this, [this]() {
        const bool enabled = !m_store->busyCardId().has_value();
        for (ReviewGroupFrame *frame : std::as_const(m_order))
            frame->setPickEnabled(enabled);
    });
    connect(store, &ReviewStore::onlyPendingChanged, this, [this]() {
        refreshFrames();
        refreshHeader();
        schedulePositions();
    });
    connect(store, &ReviewStore::errorMsgChanged, this, &ReviewView::refreshError);
    connect(store, &ReviewStore::recoveringChanged, this, [this]() {
        refreshHeader();
        refreshPaging();
        refreshEmpty();
    });
    connect(store, &ReviewStore::historyPagingChanged, this, [this]() {
        refreshHeader();
        refreshPaging();
    });
    connect(store, &ReviewStore::viewingAllPendingChanged, this, &ReviewView::refreshHeader);
    connect(store, &ReviewStore::unlockMultiChanged, this, &ReviewView::refreshLaunchBar);
    connect(batch, &CopyBatchStore::jobsChanged, this, [this]() {
        // Filed with the refresh of the next turn, once for all the job
        // changes of this one (a desk off screen files nothing: showing it
        // files the batch). The source lines and the header follow the
        // jobs too.
        m_syncDue = true;
        scheduleRefresh();
    });
    connect(batch, &CopyBatchStore::runningChanged, this, &ReviewView::refreshHeader);

    refreshGroups();
    refreshError();
    refreshShortcuts();
}

ReviewView::~ReviewView()
{
    m_lifetime.end();
}

// MARK: building

QWidget *ReviewView::buildHeader()
{
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("review.header"));
    m_header->setFixedHeight(50);
    fillBackground(m_header, deskBarFill());
    m_header->installEventFilter(this);
    m_headerRow = new QHBoxLayout(m_header);
    m_headerRow->setContentsMargins(24, 0, 24, 0);
    m_headerRow->setSpacing(11);
    m_title = label(QString(), 15, QFont::Bold, DSColor::ink(), m_header, QStringLiteral("review.header.title"));
    // Texts of the header give way before the window does.
    m_title->setMinimumWidth(40);
    m_headerRow->addWidget(m_title);
    replaceChip(m_headerRow, m_pendingChip, QString(), DSColor::warning(), DSColor::warningTint(),
                QStringLiteral("review.header.pending"));
    replaceChip(m_headerRow, m_confirmedChip, QString(), DSColor::successDeep(), DSColor::successTint(),
                QStringLiteral("review.header.confirmed"));
    replaceChip(m_headerRow, m_historyChip, QString(), DSColor::inkMuted(), DSColor::hairline(),
                QStringLiteral("review.header.history"));
    m_recoveringSpinner = new ActivityIndicator(12, m_header);
    m_recoveringSpinner->setObjectName(QStringLiteral("review.header.recovering"));
    m_headerRow->addWidget(m_recoveringSpinner);
    m_generating = new QWidget(m_header);
    m_generating->setObjectName(QStringLiteral("review.generating"));
    auto *generatingRow = new QHBoxLayout(m_generating);
    generatingRow->setContentsMargins(0, 0, 0, 0);
    generatingRow->setSpacing(5);
    generatingRow->addWidget(new ActivityIndicator(12, m_generating));
    m_generatingText = label(QString(), 11, QFont::Normal, DSColor::inkTertiary(), m_generating,
                             QStringLiteral("review.generating.text"));
    m_generatingText->setMinimumWidth(40);
    generatingRow->addWidget(m_generatingText);
    m_headerRow->addWidget(m_generating);
    m_headerRow->addStretch(1);
    m_headerRow->addSpacing(8);

    m_allPending = button(QString(), QStringLiteral("review.header.allpending"), designFont(12, QFont::DemiBold),
                          outlinedLook(DSColor::inkSecondary(), DSColor::white(), 15, 6), m_header);
    connect(m_allPending, &QPushButton::clicked, this, &ReviewView::toggleAllPending);
    m_headerRow->addWidget(m_allPending);
    m_onlyPending = button(QString(), QStringLiteral("review.filter.pending"), designFont(12),
                           outlinedLook(DSColor::inkSecondary(), DSColor::white(), 11, 6), m_header);
    connect(m_onlyPending, &QPushButton::clicked, this, [this]() { m_store->setOnlyPending(!m_store->onlyPending()); });
    m_headerRow->addWidget(m_onlyPending);
    m_pickFirst = button(QStringLiteral("各号先选第 1 条"), QStringLiteral("review.pickfirst"), designFont(12),
                         outlinedLook(DSColor::inkSecondary(), DSColor::white(), 12, 6), m_header);
    connect(m_pickFirst, &QPushButton::clicked, this, &ReviewView::pickFirst);
    m_headerRow->addWidget(m_pickFirst);
    return m_header;
}

QWidget *ReviewView::buildMatrix()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_scroll = new QScrollArea(page);
    m_scroll->setObjectName(QStringLiteral("review.matrix"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_matrix = new QWidget();
    m_matrix->setObjectName(QStringLiteral("review.matrix.content"));
    m_matrixLayout = new QVBoxLayout(m_matrix);
    m_matrixLayout->setContentsMargins(24, 18, 24, 18);
    m_matrixLayout->setSpacing(14);

    m_paging = new QWidget(m_matrix);
    m_paging->setObjectName(QStringLiteral("review.paging"));
    auto *pagingRow = new QHBoxLayout(m_paging);
    pagingRow->setContentsMargins(0, 0, 0, 0);
    pagingRow->setSpacing(12);
    m_pagingProgress = label(QString(), 11, QFont::Normal, DSColor::inkMuted(), m_paging,
                             QStringLiteral("review.paging.progress"));
    pagingRow->addWidget(m_pagingProgress);
    pagingRow->addStretch(1);
    pagingRow->addSpacing(8);
    m_pagingSpinner = new ActivityIndicator(12, m_paging);
    pagingRow->addWidget(m_pagingSpinner);
    m_loadMore = button(QString(), QStringLiteral("review.paging.loadmore"), designFont(12, QFont::DemiBold),
                        outlinedLook(DSColor::brandDeep(), DSColor::white(), 15, 9), m_paging);
    connect(m_loadMore, &QPushButton::clicked, this, &ReviewView::loadMoreHistory);
    pagingRow->addWidget(m_loadMore);
    m_matrixLayout->addWidget(m_paging);
    m_matrixLayout->addStretch(1);
    m_scroll->setWidget(m_matrix);
    column->addWidget(m_scroll, 1);

    auto *strip = new QWidget(page);
    strip->setObjectName(QStringLiteral("review.scrollstrip"));
    strip->setFixedHeight(25);
    fillBackground(strip, deskBarFill());
    auto *stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(24, 5, 24, 5);
    m_scrollHint = label(QString(), 11, QFont::Normal, DSColor::inkMuted(), strip, QStringLiteral("review.scrollhint"));
    stripRow->addWidget(m_scrollHint, 0, Qt::AlignCenter);
    column->addWidget(strip);

    m_scroll->viewport()->installEventFilter(this);
    m_matrix->installEventFilter(this);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ReviewView::updatePositions);
    return page;
}

QWidget *ReviewView::buildEmptyState()
{
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("review.empty"));
    auto *column = new QVBoxLayout(m_empty);
    column->setSpacing(10);
    column->addStretch(1);
    m_emptyText = label(QString(), 13.5, QFont::DemiBold, DSColor::ink(), m_empty, QStringLiteral("review.empty.text"));
    column->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    m_emptyButtons = new QWidget(m_empty);
    auto *row = new QHBoxLayout(m_emptyButtons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    ButtonLook goLook;
    goLook.text = DSColor::white();
    goLook.fill = DSColor::brand();
    goLook.hPadding = 18;
    goLook.vPadding = 9;
    auto *go = button(QStringLiteral("去发起一批"), QStringLiteral("review.empty.golaunch"), designFont(12, QFont::Bold),
                      goLook, m_emptyButtons);
    connect(go, &QPushButton::clicked, this, [this]() {
        if (m_onGoLaunch)
            m_onGoLaunch();
    });
    row->addWidget(go);
    auto *all = button(QStringLiteral("看全部待选 ›"), QStringLiteral("review.empty.allpending"),
                       designFont(12, QFont::DemiBold), outlinedLook(DSColor::inkSecondary(), DSColor::white(), 15, 9),
                       m_emptyButtons);
    connect(all, &QPushButton::clicked, this, &ReviewView::showAllPending);
    row->addWidget(all);
    column->addWidget(m_emptyButtons, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return m_empty;
}

QWidget *ReviewView::buildLaunchBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("review.launchbar"));
    QColor fill = deskBarFill();
    fill.setAlphaF(0.94f);
    fillBackground(bar, fill);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 12, 24, 12);
    row->setSpacing(14);
    auto *count = new QHBoxLayout();
    count->setSpacing(0);
    m_launchCount = label(QString(), 12, QFont::Bold, DSColor::ink(), bar, QStringLiteral("review.launch.count"));
    count->addWidget(m_launchCount);
    m_launchAccounts = label(QString(), 12, QFont::Normal, DSColor::ink(), bar, QStringLiteral("review.launch.accounts"));
    count->addWidget(m_launchAccounts);
    row->addLayout(count);
    auto *unlocked = new Chip(QStringLiteral("已解锁多条 · 单号可确定多条,各自生成一条视频"), DSColor::brandDeep(),
                              DSColor::brandSoft(), bar);
    unlocked->setObjectName(QStringLiteral("review.launch.unlocked"));
    m_unlockedChip = unlocked;
    row->addWidget(m_unlockedChip);
    QLabel *hint = label(QStringLiteral("默认每号确定 1 条,其余自动存历史备用 · 一天要发多条时可解锁"), 11, QFont::Normal,
                         DSColor::inkMuted(), bar, QStringLiteral("review.launch.hint"));
    hint->setWordWrap(true);
    hint->setMaximumHeight(hint->fontMetrics().lineSpacing() * 2);
    row->addWidget(hint, 1);
    row->addSpacing(8);
    m_unlock = button(QStringLiteral("解锁多条"), QStringLiteral("review.unlock"), designFont(12, QFont::DemiBold),
                      outlinedLook(DSColor::inkSecondary(), DSColor::white(), 15, 9), bar);
    connect(m_unlock, &QPushButton::clicked, this, [this]() { m_store->setUnlockMulti(!m_store->unlockMulti()); });
    row->addWidget(m_unlock);
    m_launch = button(QString(), QStringLiteral("review.launchvideo"), designFont(13.5, QFont::Bold), launchLook(false),
                      bar);
    connect(m_launch, &QPushButton::clicked, this, [this]() {
        if (m_onLaunchVideo)
            m_onLaunchVideo();
    });
    row->addWidget(m_launch);
    return bar;
}

void ReviewView::installShortcuts()
{
    const auto add = [this](QKeySequence keys, std::function<void()> action) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
        m_shortcuts.append(shortcut);
    };
    for (int n = 1; n <= 3; ++n)
        add(QKeySequence(Qt::Key(Qt::Key_0 + n)), [this, n]() { pressDigit(n); });
    add(QKeySequence(Qt::Key_E), [this]() { pressEdit(); });
    add(QKeySequence(Qt::Key_R), [this]() { pressRefine(); });
    add(QKeySequence(Qt::Key_Left), [this]() { moveFocus(-1); });
    add(QKeySequence(Qt::Key_Right), [this]() { moveFocus(1); });
}

// MARK: derived values

QList<ReviewStore::Group> ReviewView::visibleGroups() const
{
    QList<ReviewStore::Group> shown;
    for (const ReviewStore::Group &group : m_store->groups()) {
        if (!(m_store->onlyPending() && hasConfirmed(group)))
            shown.append(group);
    }
    return shown;
}

bool ReviewView::allPendingMode() const
{
    return m_store->viewingAllPending() || m_batch->jobs().isEmpty();
}

QString ReviewView::headerTitle() const
{
    if (!allPendingMode())
        return jobShapes().title;
    return m_store->groups().isEmpty() ? kEmptyTitle : kAllPendingTitle;
}

QString ReviewView::headerHelp() const
{
    if (allPendingMode())
        return headerTitle();
    return jobShapes().sources.value_or(headerTitle());
}

bool ReviewView::showsFailuresInline() const
{
    return m_headerWidth >= kInlineFailuresWidth || m_batch->failedCount() < 1;
}

QString ReviewView::generatingFullText() const
{
    return ReviewTitle::generatingText(m_batch->doneCount(), int(m_batch->jobs().size()))
        + ReviewTitle::failedSuffix(m_batch->failedCount());
}

std::optional<QString> ReviewView::scrollHint() const
{
    // The counts of ReviewTitle::belowViewportCounts over the shown groups,
    // read from the frames below the visible area only: all groups are
    // shown unless only the pending ones are (no confirmed card among them
    // then), and an account with a confirmed card is left out.
    const bool onlyPending = m_store->onlyPending();
    QSet<quint64> accounts;
    int pending = 0;
    for (qsizetype b = 0; b < m_bands.size() && b < m_bandBelow.size(); ++b) {
        const QList<QWidget *> &frames = static_cast<FrameBand *>(m_bands.at(b))->frames();
        for (qsizetype i = m_bandBelow.at(b); i < frames.size(); ++i) {
            if (frames.at(i)->isHidden())
                continue;
            const ReviewStore::Group &group = static_cast<ReviewGroupFrame *>(frames.at(i))->group();
            if (!onlyPending && m_store->accountHasConfirmed(group.tpaId))
                continue;
            accounts.insert(group.tpaId);
            pending += int(group.cards.size());
        }
    }
    return ReviewTitle::scrollHintText(int(accounts.size()), pending);
}

const QHash<QString, ReviewTitle::Kind> &ReviewView::sourceKinds() const
{
    return jobShapes().kinds;
}

const ReviewView::JobShapes &ReviewView::jobShapes() const
{
    const QList<GenJob> &jobs = m_batch->jobs();
    bool same = m_shapes.revision > 0 && jobs.size() == m_shapes.jobs.size();
    for (qsizetype j = 0; same && j < jobs.size(); ++j) {
        const GenJob &job = jobs.at(j);
        const JobShape &shape = m_shapes.jobs.at(j);
        same = shape.id == job.id && shape.tpaId == job.tpaId && shape.label == job.label
            && shape.kind == ReviewTitle::kind(job.request);
    }
    if (same)
        return m_shapes;
    // A job seen before keeps its key.
    QHash<QUuid, QString> keys;
    keys.reserve(m_shapes.jobs.size());
    for (const JobShape &shape : std::as_const(m_shapes.jobs))
        keys.insert(shape.id, shape.key);
    JobShapes shapes;
    shapes.jobs.reserve(jobs.size());
    shapes.kinds.reserve(jobs.size());
    for (const GenJob &job : jobs) {
        const auto known = keys.constFind(job.id);
        JobShape shape{job.id, job.tpaId, job.label, ReviewTitle::kind(job.request),
                       known != keys.cend() ? *known : ReviewStore::jobKey(job)};
        shapes.kinds.insert(shape.key, shape.kind);
        shapes.jobs.append(std::move(shape));
    }
    shapes.title = ReviewTitle::batchTitle(jobs);
    shapes.sources = ReviewTitle::replicateSources(jobs);
    shapes.revision = m_shapes.revision + 1;
    m_shapes = std::move(shapes);
    return m_shapes;
}

QString ReviewView::groupSourceLine(const ReviewStore::Group &group, const QHash<QString, ReviewTitle::Kind> &kinds)
{
    const auto found = kinds.constFind(group.id);
    if (found == kinds.cend())
        return group.sourceLabel;
    return ReviewTitle::sourceLine(*found, group.sourceLabel);
}

int ReviewView::matrixViewportHeight() const
{
    return m_scroll->viewport()->height();
}

// MARK: actions

void ReviewView::sync()
{
    m_syncDue = false;
    if (!m_store || m_batch->jobs().isEmpty())
        return;
    m_store->ingest(m_batch->jobs(), m_accounts->accounts());
}

void ReviewView::toggleAllPending()
{
    if (m_store->viewingAllPending() && !m_batch->jobs().isEmpty()) {
        m_store->setViewingAllPending(false);
        sync();
        return;
    }
    showAllPending();
}

void ReviewView::showAllPending()
{
    const QList<TPAccount> accounts = m_accounts->accounts();
    m_store->setViewingAllPending(true);
    spawn(m_store->loadPendingHistory(accounts, true), "ReviewView.showAllPending");
}

void ReviewView::pickFirst()
{
    spawn(m_store->confirmFirstPerAccount(), "ReviewView.pickFirst");
}

void ReviewView::loadMoreHistory()
{
    if (!m_store->historyHasMore())
        return;
    spawn(m_store->loadPendingHistory(m_accounts->accounts(), false), "ReviewView.loadMore");
}

void ReviewView::autoLoadIfNeeded(int rowTop)
{
    const int height = matrixViewportHeight();
    if (height > 0 && rowTop <= height + kAutoLoadBand && m_store->canLoadMoreHistory())
        spawn(m_store->loadPendingHistory(m_accounts->accounts(), false), "ReviewView.autoLoad");
}

void ReviewView::togglePick(quint64 copyId, bool picked)
{
    if (picked)
        spawn(m_store->unconfirm(copyId), "ReviewView.unconfirm");
    else
        spawn(m_store->confirm(copyId), "ReviewView.confirm");
}

void ReviewView::toggleExpanded(quint64 copyId)
{
    m_expandedChanged = true;
    if (m_expandedIds.contains(copyId))
        m_expandedIds.remove(copyId);
    else
        m_expandedIds.insert(copyId);
    refreshFrames();
}

void ReviewView::setFocusIndex(int index)
{
    if (m_focusIndex == index)
        return;
    m_focusIndex = index;
    for (ReviewGroupFrame *frame : std::as_const(m_order))
        frame->setFocused(frame->index() == m_focusIndex);
}

void ReviewView::openRefine(const ReviewCardRef &card)
{
    if (m_refineSheet || m_editSheet || !m_refine.copywriting)
        return;
    m_refineTarget = card;
    auto *sheet = new RefineSheet(m_store, card, m_refine.copywriting, this, [pay = m_refine.pay] { return pay; },
                                  m_refine.balance);
    m_refineSheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet]() {
        if (m_refineSheet == sheet) {
            m_refineTarget.reset();
            m_refineSheet = nullptr;
        }
        sheet->deleteLater();
        refreshShortcuts();
    });
    refreshShortcuts();
    sheet->open();
}

void ReviewView::openEdit(const ReviewCardRef &card)
{
    if (m_refineSheet || m_editSheet)
        return;
    m_editTarget = card;
    auto *sheet = new EditSheet(m_store, card, this);
    m_editSheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet]() {
        if (m_editSheet == sheet) {
            m_editTarget.reset();
            m_editSheet = nullptr;
        }
        sheet->deleteLater();
        refreshShortcuts();
    });
    refreshShortcuts();
    sheet->open();
}

// MARK: keys

std::optional<ReviewCardRef> ReviewView::focusedRef() const
{
    const QList<ReviewStore::Group> &groups = m_store->groups();
    if (m_focusIndex < 0 || m_focusIndex >= groups.size())
        return std::nullopt;
    const ReviewStore::Group &group = groups.at(m_focusIndex);
    if (group.cards.isEmpty())
        return std::nullopt;
    int chosen = 0;
    for (int c = 0; c < group.cards.size(); ++c) {
        if (group.cards.at(c).confirmed) {
            chosen = c;
            break;
        }
    }
    return cardRef(group.cards.at(chosen), group, chosen);
}

void ReviewView::pressDigit(int n)
{
    const QList<ReviewStore::Group> &groups = m_store->groups();
    if (m_focusIndex < 0 || m_focusIndex >= groups.size())
        return;
    const ReviewStore::Group &group = groups.at(m_focusIndex);
    if (n < 1 || n > group.cards.size())
        return;
    const ReviewStore::Card &card = group.cards.at(n - 1);
    togglePick(card.copy.id, card.confirmed);
}

void ReviewView::pressEdit()
{
    if (const auto ref = focusedRef())
        openEdit(*ref);
}

void ReviewView::pressRefine()
{
    if (const auto ref = focusedRef())
        openRefine(*ref);
}

void ReviewView::moveFocus(int delta)
{
    const int count = int(m_store->groups().size());
    if (count < 1)
        return;
    setFocusIndex(std::clamp(m_focusIndex + delta, 0, count - 1));
}

void ReviewView::refreshShortcuts()
{
    const bool on = isVisible() && !m_refineTarget && !m_editTarget;
    for (QShortcut *shortcut : std::as_const(m_shortcuts))
        shortcut->setEnabled(on);
}

// MARK: refreshing

void ReviewView::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this]() { flushRefresh(); });
}

void ReviewView::flushRefresh()
{
    if (!m_refreshPending)
        return;
    // Filed while the refresh is still due: the groups the filing changes
    // are refreshed now, not on another turn.
    if (m_syncDue && isVisible())
        sync();
    m_syncDue = false;
    m_refreshPending = false;
    refreshGroups();
}

void ReviewView::refreshGroups()
{
    refreshFrames();
    refreshHeader();
    refreshPaging();
    refreshEmpty();
    refreshLaunchBar();
}

void ReviewView::refreshFrames()
{
    const QList<ReviewStore::Group> &groups = m_store->groups();
    const bool pickEnabled = !m_store->busyCardId().has_value();
    const bool onlyPending = m_store->onlyPending();
    const JobShapes &shapes = jobShapes();
    // The jobs' kinds changed: every source line is made again; else only
    // those of the groups that changed.
    const bool sourcesChanged = std::exchange(m_framesShapeRevision, shapes.revision) != shapes.revision;
    const bool expandedChanged = std::exchange(m_expandedChanged, false);
    // Each frame shown on its own in a visible matrix lays the whole matrix
    // out again: while frames come, go or move, the matrix is hidden, so it
    // is laid out once.
    bool reshaping = groups.size() != m_order.size();
    for (qsizetype i = 0; !reshaping && i < groups.size(); ++i)
        reshaping = m_order.at(i)->group().id != groups.at(i).id;
    const bool matrixShown = reshaping && m_matrix->isVisible();
    if (matrixShown)
        m_matrix->hide();
    // A card or frame shown in the visible matrix lays out the matrix at
    // once, for each one: its layout is held while frames change and lays
    // everything out once afterwards (a band lays out only when its frames
    // changed).
    m_matrixLayout->setEnabled(false);
    if (reshaping) {
        // Frames come, go or move; an update of the same groups keeps them
        // all where they are.
        QHash<QString, ReviewGroupFrame *> frames;
        QList<ReviewGroupFrame *> order;
        order.reserve(groups.size());
        for (const ReviewStore::Group &group : groups) {
            ReviewGroupFrame *frame = m_frames.take(group.id);
            if (!frame)
                frame = new ReviewGroupFrame(&m_actions, m_matrix);
            frames.insert(group.id, frame);
            order.append(frame);
        }
        for (ReviewGroupFrame *gone : std::as_const(m_frames)) {
            // Its band lets it go when the frames are placed again below.
            gone->hide();
            gone->setParent(nullptr);
            gone->deleteLater();
        }
        m_frames = std::move(frames);
        placeInBands(order);
        m_order = std::move(order);
    }
    bool shownChanged = reshaping;
    for (int i = 0; i < groups.size(); ++i) {
        const ReviewStore::Group &group = groups.at(i);
        ReviewGroupFrame *frame = m_order.at(i);
        // A group as its frame shows it is left alone: one job's change
        // touches one frame.
        const bool changed =
            expandedChanged || frame->index() != i || frame->pickEnabled() != pickEnabled || frame->group() != group;
        if (changed || sourcesChanged) {
            const QString source = groupSourceLine(group, shapes.kinds);
            // A built frame that gets new parts (its job's copies arrived)
            // takes them on a later turn, a few frames a turn and the shown
            // ones first: a round of jobs that end together would make the
            // cards of every near frame in one turn.
            if (!expandedChanged && frame->makesPartsFor(group))
                frame->setGroupLater(group, i, source, m_expandedIds, pickEnabled);
            else if (changed || frame->sourceLine() != source)
                frame->setGroup(group, i, source, m_expandedIds, pickEnabled);
        }
        if (frame->focused() != (i == m_focusIndex))
            frame->setFocused(i == m_focusIndex);
        const bool wasHidden = frame->isHidden();
        frame->setVisible(!(onlyPending && hasConfirmed(group)));
        shownChanged = shownChanged || frame->isHidden() != wasHidden;
    }
    if (shownChanged)
        m_belowStale = true;
    m_hintStale = true;
    for (qsizetype b = 0; b < m_bands.size(); ++b) {
        // A band whose frames are all hidden takes no room (nor spacing).
        const qsizetype first = b * kBandSize;
        const qsizetype last = std::min(first + kBandSize, qsizetype(m_order.size()));
        bool anyShown = false;
        for (qsizetype i = first; !anyShown && i < last; ++i)
            anyShown = !m_order.at(i)->isHidden();
        m_bands.at(b)->setVisible(anyShown);
    }
    m_matrixLayout->setEnabled(true);
    m_matrixLayout->invalidate();
    if (matrixShown)
        m_matrix->show();
    m_body->setCurrentWidget(groups.isEmpty() ? m_empty : m_body->widget(0));
    schedulePositions();
}

void ReviewView::placeInBands(const QList<ReviewGroupFrame *> &order)
{
    const qsizetype bandCount = (order.size() + kBandSize - 1) / kBandSize;
    while (m_bands.size() < bandCount) {
        auto *band = new FrameBand(m_matrixLayout->spacing(), m_matrix);
        // Before the paging row and the closing stretch.
        m_matrixLayout->insertWidget(int(m_bands.size()), band);
        m_bands.append(band);
    }
    for (qsizetype b = 0; b < bandCount; ++b) {
        auto *band = static_cast<FrameBand *>(m_bands.at(b));
        QList<QWidget *> wanted;
        for (qsizetype i = b * kBandSize; i < std::min(order.size(), (b + 1) * kBandSize); ++i)
            wanted.append(order.at(i));
        if (band->frames() != wanted)
            band->setFrames(wanted);
    }
    while (m_bands.size() > bandCount) {
        // Its frames went to other bands or away already.
        QWidget *band = m_bands.takeLast();
        m_matrixLayout->removeWidget(band);
        band->hide();
        band->deleteLater();
    }
}

void ReviewView::refreshHeader()
{
    const QString title = headerTitle();
    m_title->setText(title);
    m_title->setToolTip(headerHelp());
    const bool paged = allPendingMode() && m_store->historyLoaded() >= 1;
    replaceChip(m_headerRow, m_pendingChip, ReviewTitle::pendingChipText(m_store->pendingCount(), paged),
                DSColor::warning(), DSColor::warningTint(), QStringLiteral("review.header.pending"));
    replaceChip(m_headerRow, m_confirmedChip, QStringLiteral("已确定 ") + QString::number(m_store->confirmedCount()),
                DSColor::successDeep(), DSColor::successTint(), QStringLiteral("review.header.confirmed"));
    replaceChip(m_headerRow, m_historyChip,
                QStringLiteral("已存历史 ") + QString::number(m_store->storedToHistoryCount()), DSColor::inkMuted(),
                DSColor::hairline(), QStringLiteral("review.header.history"));
    const bool recovering = m_store->recovering();
    m_recoveringSpinner->setVisible(recovering);
    m_generating->setVisible(m_batch->running());
    const QString full = generatingFullText();
    const QString shown = showsFailuresInline()
        ? full
        : ReviewTitle::generatingText(m_batch->doneCount(), int(m_batch->jobs().size()));
    m_generatingText->setText(shown);
    m_generatingText->setToolTip(full);
    m_generating->setToolTip(full);
    m_generating->setAccessibleName(full);

    const bool backToBatch = m_store->viewingAllPending() && !m_batch->jobs().isEmpty();
    m_allPending->setText(backToBatch ? QStringLiteral("回到本批 ›") : QStringLiteral("看全部待选 ›"));
    m_allPending->setEnabled(!recovering);
    const bool only = m_store->onlyPending();
    m_onlyPending->setText(only ? QStringLiteral("只看待选 ✓") : QStringLiteral("只看待选 ⌄"));
    m_onlyPending->setAccessibleDescription(only ? QStringLiteral("开") : QStringLiteral("关"));
    setLook(m_onlyPending, outlinedLook(only ? DSColor::brandDeep() : DSColor::inkSecondary(),
                                        only ? DSColor::brandSoft() : DSColor::white(), 11, 6));
}

void ReviewView::refreshError()
{
    const std::optional<QString> message = m_store->errorMsg();
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
}

void ReviewView::refreshPaging()
{
    const int loaded = m_store->historyLoaded();
    const bool shown = loaded >= 1;
    m_paging->setVisible(shown);
    if (!shown) {
        m_nearBottom.reset();
        return;
    }
    const bool recovering = m_store->recovering();
    m_pagingProgress->setText(ReviewTitle::loadedText(loaded, m_store->historyTotal()));
    m_loadMore->setVisible(m_store->historyHasMore());
    m_loadMore->setEnabled(!recovering);
    m_pagingSpinner->setVisible(recovering && m_store->historyHasMore());
    m_loadMore->setText(m_store->historyHasMore() ? ReviewTitle::loadMoreText(loaded, m_store->historyTotal())
                                                  : QStringLiteral("加载更多"));
    schedulePositions();
}

void ReviewView::refreshEmpty()
{
    const bool recovering = m_store->recovering();
    m_emptyText->setText(recovering ? QStringLiteral("正在把往期待选的文案找回来…")
                                    : QStringLiteral("这一批还没有可审的文案"));
    m_emptyButtons->setVisible(!recovering);
}

void ReviewView::refreshLaunchBar()
{
    const int confirmed = m_store->confirmedCount();
    m_launchCount->setText(QString::number(confirmed) + QStringLiteral(" 条已确定"));
    m_launchAccounts->setText(QStringLiteral(" · 来自 ") + QString::number(m_store->confirmedAccountCount())
                              + QStringLiteral(" 个账号(每号 1 条)"));
    const bool unlocked = m_store->unlockMulti();
    m_unlockedChip->setVisible(unlocked);
    m_unlock->setAccessibleDescription(unlocked ? QStringLiteral("已解锁") : QStringLiteral("未解锁"));
    setLook(m_unlock, outlinedLook(unlocked ? DSColor::brandDeep() : DSColor::inkSecondary(),
                                   unlocked ? DSColor::brandSoft() : DSColor::white(), 15, 9));
    m_launch->setText(QStringLiteral("用这 ") + QString::number(confirmed) + QStringLiteral(" 条发起视频"));
    m_launch->setEnabled(confirmed > 0);
    setLook(m_launch, launchLook(confirmed > 0));
}

void ReviewView::refreshScrollHint()
{
    // Counted again only when the groups or what lies below changed.
    if (!std::exchange(m_hintStale, false))
        return;
    const std::optional<QString> hint = scrollHint();
    m_scrollHint->setText(hint.value_or(QString()));
    m_scrollHint->setVisible(hint.has_value());
}

// MARK: positions

void ReviewView::schedulePositions()
{
    if (m_positionsPending)
        return;
    m_positionsPending = true;
    QTimer::singleShot(0, this, [this]() {
        m_positionsPending = false;
        updatePositions();
    });
}

void ReviewView::updatePositions()
{
    if (QLayout *layout = m_matrix->layout())
        layout->activate();
    QWidget *viewport = m_scroll->viewport();
    const int height = m_body->currentWidget() == m_empty ? 0 : viewport->height();
    if (buildNearFrames())
        schedulePositions();
    updateBelow(height);
    refreshScrollHint();

    if (m_paging->isHidden() || height <= 0)
        return;
    const int rowTop = m_paging->mapTo(viewport, QPoint(0, 0)).y();
    const bool near = rowTop <= height + kAutoLoadBand;
    if (m_nearBottom == near)
        return;
    m_nearBottom = near;
    autoLoadIfNeeded(rowTop);
}

void ReviewView::updateBelow(int viewportHeight)
{
    if (m_belowStale || m_bandBelow.size() != m_bands.size()) {
        m_belowIds.clear();
        m_bandBelow = QList<int>(m_bands.size(), kBandSize);
        m_belowStale = false;
        m_hintStale = true;
    }
    QWidget *viewport = m_scroll->viewport();
    for (qsizetype b = 0; b < m_bands.size(); ++b) {
        auto *band = static_cast<FrameBand *>(m_bands.at(b));
        const QList<QWidget *> &frames = band->frames();
        // A frame is below when its top is at or under the viewport's
        // bottom edge; the frames of a band are placed top to bottom.
        int from = kBandSize;
        if (viewportHeight > 0 && !band->isHidden()) {
            const int top = band->mapTo(viewport, QPoint(0, 0)).y();
            if (top >= viewportHeight) {
                from = 0;
            } else if (top + band->height() > viewportHeight) {
                for (qsizetype i = 0; i < frames.size(); ++i) {
                    if (!frames.at(i)->isHidden() && top + frames.at(i)->y() >= viewportHeight) {
                        from = int(i);
                        break;
                    }
                }
            }
        }
        int &was = m_bandBelow[b];
        if (from == was)
            continue;
        m_hintStale = true;
        const qsizetype end = std::min(qsizetype(std::max(from, was)), frames.size());
        for (qsizetype i = std::min(from, was); i < end; ++i) {
            if (frames.at(i)->isHidden())
                continue;
            const QString &id = static_cast<ReviewGroupFrame *>(frames.at(i))->group().id;
            if (i >= from)
                m_belowIds.insert(id);
            else
                m_belowIds.remove(id);
        }
        was = from;
    }
}

bool ReviewView::buildNearFrames()
{
    // A desk off screen builds nothing: showing it builds what it shows.
    if (!isVisible() || m_body->currentWidget() == m_empty)
        return false;
    const int shownTop = m_scroll->verticalScrollBar()->value();
    const int shownBottom = shownTop + m_scroll->viewport()->height();
    int budget = kBuildsPerTurn;
    // Builds the frames of the bands within top..bottom that wait; true
    // when the budget ran out with more waiting.
    const auto buildWithin = [this, &budget](int top, int bottom) {
        for (QWidget *band : std::as_const(m_bands)) {
            if (band->isHidden())
                continue;
            const QRect area = band->geometry();
            if (area.bottom() < top)
                continue;
            if (area.top() > bottom)
                break;
            for (QWidget *widget : static_cast<FrameBand *>(band)->frames()) {
                auto *frame = static_cast<ReviewGroupFrame *>(widget);
                if (frame->upToDate() || frame->isHidden())
                    continue;
                if (budget == 0)
                    return true;
                frame->build();
                --budget;
            }
        }
        return false;
    };
    // The shown part first, then what lies near it.
    if (buildWithin(shownTop, shownBottom))
        return true;
    return buildWithin(shownTop - kBuildBand, shownBottom + kBuildBand);
}

// MARK: events

void ReviewView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    sync();
    // The desk comes on screen with its groups, not the empty state first,
    // and with the frames it shows built.
    flushRefresh();
    m_matrix->layout()->activate();
    if (buildNearFrames())
        schedulePositions();
    refreshShortcuts();
    schedulePositions();
}

void ReviewView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    refreshShortcuts();
}

void ReviewView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    schedulePositions();
}

bool ReviewView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header && event->type() == QEvent::Resize) {
        if (m_header->width() != m_headerWidth) {
            m_headerWidth = m_header->width();
            refreshHeader();
        }
    } else if (m_scroll && (watched == m_scroll->viewport() || watched == m_matrix)
               && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        schedulePositions();
    }
    return QWidget::eventFilter(watched, event);
}

/*
 * Draws the notification card and keeps its widgets in step with a NotifyStore. The constructor
 * builds the sections once from top to bottom, and from then on the store's changed signal runs
 * refresh(), which shows, hides and fills them and has syncRows() bring the list up to date. Rows
 * are made on demand: LazyColumn asks by index, and measureRow() and makeRow() answer from
 * m_shown, so that list must be current before the column is told of a change. Clicks go back to
 * the store or leave as signals, and the store's answer comes round through refresh(). When the
 * card may need another height, contentChanged lets the host place it again. Work that must wait
 * for layout or for a sender to finish is queued to a later turn.
 */
#include "notifications/NotifyPanelView.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/CapsuleLabel.h"
#include "ui/LazyColumn.h"
#include "ui/NoticeBand.h"
#include "ui/PlainLabel.h"
#include "ui/RoundedBox.h"
#include "ui/WrappedLabel.h"
#include "client/Spawn.h"
#include "ui/SelectionState.h"
#include "ui/WidgetPaint.h"
#include "notifications/NotifyRowView.h"
#include "notifications/NotifyWidgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The list's rows: margins, spacing, and the sentinel under the last row.
const QMargins rowsMargins(7, 8, 7, 6);
constexpr int rowSpacing = 3;
// No widget stands for the sentinel: it is height reserved below the last row, which
// checkListEnd() takes off again.
constexpr int sentinelHeight = 1;

// The list: as tall as its content, scrolling once the card is capped.
class ListArea final : public QScrollArea
{
public:
    explicit ListArea(QWidget *parent)
        : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        // The content follows the viewport's width, so a row's width changes when the vertical
        // scroll bar comes or goes.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Neither the area nor its viewport fills itself, so the white that the card paints in
        // paintEvent() shows behind the rows.
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
    }

    QSize sizeHint() const override { return QSize(NotifyPanelView::cardWidth, contentHeight()); }

    // The content's height at the width it is laid out in. One width only:
    // the layouts keep the height of their last width.
    int contentHeight() const
    {
        QWidget *content = widget();
        if (!content)
            return 0;
        const int w = contentWidth();
        return content->hasHeightForWidth() ? content->heightForWidth(w) : content->sizeHint().height();
    }

    // Until the viewport has been given a size, its width is just a widget's default and says
    // nothing about the card. The card's width stands in for it then, so a first height is not
    // worked out for a far too narrow or wide column.
    int contentWidth() const
    {
        const int w = viewport()->width();
        return w > 0 && viewport()->testAttribute(Qt::WA_Resized) ? w : NotifyPanelView::cardWidth;
    }
    // A zero minimum lets the card's layout squeeze the list below its content height once
    // heightFor() caps the card. With a larger one the list could push the footer out of the card.
    QSize minimumSizeHint() const override { return QSize(0, 0); }
};

// The margins belong to a wrapper, so hiding the wrapper removes the gap together with the
// content. Callers therefore keep the returned widget for setVisible(), not the inner one.
QWidget *padded(QWidget *inner, const QMargins &margins, QWidget *parent)
{
    auto *outer = new QWidget(parent);
    auto *layout = new QHBoxLayout(outer);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    layout->addWidget(inner);
    return outer;
}

// The pointer is taken by value because a coroutine keeps its parameters in its own frame; a
// reference to the caller's temporary could dangle after the first suspension. A store already
// gone when the body starts ends the task without a request.
QCoro::Task<void> askForMore(QPointer<NotifyStore> store, qreal listBottom, qreal viewportHeight)
{
    if (!store)
        co_return;
    co_await store->loadMoreIfNeeded(listBottom, viewportHeight);
}

} // namespace

// Without an estimate handed in, the card makes its own. Either way the loop below measures what
// is left, so an opening that comes before the host's step-by-step preparation is over still gets
// a complete estimate.
NotifyPanelView::NotifyPanelView(NotifyStore &store, QWidget *parent,
                                 std::unique_ptr<NotifyRowEstimate> estimate)
    : QWidget(parent)
    , m_store(store)
    , m_estimate(estimate ? std::move(estimate) : std::make_unique<NotifyRowEstimate>())
{
    while (m_estimate->measureNextPart()) {
    }
    setObjectName(QStringLiteral("notify.panel"));
    setAccessibleName(QStringLiteral("通知"));
    setFixedWidth(cardWidth);
    // Mouse events that the card's children leave unhandled must stop here: passed on to the host,
    // a press would count as one outside the card and close the panel.
    setAttribute(Qt::WA_NoMousePropagation);

    auto *column = bareColumn(this, 0);
    column->addWidget(buildHeader());
    column->addWidget(buildFilter());
    column->addWidget(buildBannerStrip());
    column->addWidget(buildSkeleton());
    column->addWidget(buildErrorBox());
    column->addWidget(buildEmptyState());
    // The list alone has a stretch factor, so it takes the height the other sections leave and is
    // the part that scrolls.
    column->addWidget(buildList(), 1);
    column->addWidget(buildFooter());
    column->addStretch(0);

    // refresh() touches widgets from every build method, so it may run only after the last of
    // them. The card is still hidden at this point, so this first call sets the sections and
    // leaves the rows for the opening.
    connect(&m_store, &NotifyStore::changed, this, &NotifyPanelView::refresh);
    refresh();
}

NotifyPanelView::~NotifyPanelView() = default;

void NotifyPanelView::setSettingsOpener(SystemSettingsOpener opener)
{
    m_opener = std::move(opener);
}

QWidget *NotifyPanelView::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(15, 13, 15, 0);
    row->setSpacing(8);
    row->addWidget(makePlainLabel(QStringLiteral("通知"), designFont(14, QFont::Bold), DSColor::ink(), header));
    m_unreadChip = makeCapsuleLabel(QString(), designFont(10.5, QFont::DemiBold), DSColor::danger(),
                                     DSColor::dangerTint(), 8, 1, header);
    m_unreadChip->setObjectName(QStringLiteral("notify.unreadChip"));
    row->addWidget(m_unreadChip);
    row->addStretch(1);
    row->addSpacing(6);

    m_readAll = new NotifyButton(QStringLiteral("全部标为已读"), designFont(11, QFont::DemiBold), DSColor::brand(), 18, 0,
                                 header);
    m_readAll->setObjectName(QStringLiteral("notify.readAll"));
    // The click handlers hold a guarded pointer, not the reference, so a click after the store's
    // destruction does nothing.
    QPointer<NotifyStore> store(&m_store);
    connect(m_readAll, &QAbstractButton::clicked, this, [store]() {
        if (store)
            spawn(store->readAll(), "NotifyPanel.readAll");
    });
    row->addWidget(m_readAll);

    // Text and retry button share one widget that takes the place of the read-all button:
    // refresh() shows one of the two, depending on whether the last attempt failed.
    m_readAllFailed = new QWidget(header);
    auto *failed = bareRow(m_readAllFailed, 6);
    failed->addWidget(makePlainLabel(QStringLiteral("没标成功"), designFont(11), DSColor::danger(), m_readAllFailed));
    auto *retry = new NotifyButton(QStringLiteral("重试"), designFont(11, QFont::Bold), DSColor::brand(), 18, 0,
                                   m_readAllFailed);
    retry->setObjectName(QStringLiteral("notify.readAll.retry"));
    connect(retry, &QAbstractButton::clicked, this, [store]() {
        if (store)
            spawn(store->readAll(), "NotifyPanel.readAll");
    });
    failed->addWidget(retry);
    row->addWidget(m_readAllFailed);

    // The unread probe: the number, invisible, over the header's corner.
    m_unreadProbe = makePlainLabel(QString(), designFont(1), Qt::transparent, header);
    m_unreadProbe->setObjectName(QStringLiteral("notify.unreadCount"));
    m_unreadProbe->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The probe is in no layout, so nothing else sizes it. It starts empty at the corner, and
    // refresh() resizes it after each change of its text.
    m_unreadProbe->setGeometry(0, 0, 0, 0);
    // In the corner, left of the title and above it: as large as its text.
    m_unreadProbe->setContentsMargins(0, 0, 0, 0);
    return header;
}

QWidget *NotifyPanelView::buildFilter()
{
    auto *track = new RoundedBox(DSColor::control(), 8, this);
    auto *row = new QHBoxLayout(track);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(3);
    QPointer<NotifyStore> store(&m_store);
    for (NotifyFilter filter : {NotifyFilter::All, NotifyFilter::Unread}) {
        auto *chip = new NotifyButton(filter == NotifyFilter::All ? QStringLiteral("全部") : QStringLiteral("未读"),
                                      designFont(11), DSColor::inkTertiary(), 21, 14, track);
        chip->setObjectName(QStringLiteral("notify.filter.") + NotifyFilters::rawValue(filter));
        // The filter is captured by value since the loop variable is gone by the time of a click.
        // The chip does not mark itself as selected: its look follows the store's filter in
        // refresh().
        connect(chip, &QAbstractButton::clicked, this, [store, filter]() {
            if (store)
                store->setFilter(filter);
        });
        row->addWidget(chip);
        (filter == NotifyFilter::All ? m_chipAll : m_chipUnread) = chip;
    }
    auto *outer = new QWidget(this);
    auto *layout = new QHBoxLayout(outer);
    layout->setContentsMargins(15, 10, 15, 0);
    layout->addWidget(track);
    // The stretch takes the spare width, so the track stays as wide as its two chips, at the left.
    layout->addStretch(1);
    return outer;
}

QWidget *NotifyPanelView::buildBannerStrip()
{
    NoticeBand::Style style = NoticeBand::Style::inCard();
    style.points = NoticeBand::smallTextPoints;
    style.ink = DSColor::cautionInk();
    auto *strip = new NoticeBand(NoticeBand::Kind::warning, QStringLiteral("notify.banner"), style, this);
    strip->setText(QStringLiteral("系统横幅没开,新消息只会出现在这里"));
    auto *action = new NotifyButton(QStringLiteral("去系统开启"), designFont(10.5, QFont::Bold), DSColor::brand(), 18, 0,
                                    strip);
    action->setObjectName(QStringLiteral("notify.banner.action"));
    // m_opener is read at the click, so an opener set after the card was built takes effect
    // without connecting again.
    connect(action, &QAbstractButton::clicked, this, [this]() { m_opener.open(); });
    strip->addControl(action);
    m_banner = padded(strip, QMargins(15, 10, 15, 0), this);
    return m_banner;
}

QWidget *NotifyPanelView::buildSkeleton()
{
    m_skeleton = new QWidget(this);
    m_skeleton->setObjectName(QStringLiteral("notify.loading"));
    auto *column = new QVBoxLayout(m_skeleton);
    column->setContentsMargins(15, 12, 15, 10);
    column->setSpacing(6);
    // Bar widths per placeholder row, upper and lower. A row is as high as its 26 px tile, as the
    // bars need only 9 + 5 + 8 = 22, so the skeleton is 12 + 3 × 26 + 2 × 6 + 10 = 112 px high.
    const int first[] = {200, 150, 180};
    const int second[] = {280, 250, 265};
    for (int i = 0; i < 3; ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *tile = new RoundedBox(DSColor::hairline(), 8, m_skeleton);
        tile->setFixedSize(26, 26);
        row->addWidget(tile, 0, Qt::AlignVCenter);
        auto *bars = new QVBoxLayout;
        bars->setSpacing(5);
        auto *top = new RoundedBox(DSColor::hairline(), 4, m_skeleton);
        top->setFixedSize(first[i], 9);
        auto *bottom = new RoundedBox(DSColor::control(), 4, m_skeleton);
        bottom->setFixedSize(second[i], 8);
        bars->addWidget(top);
        bars->addWidget(bottom);
        row->addLayout(bars);
        row->addStretch(1);
        column->addLayout(row);
    }
    return m_skeleton;
}

QWidget *NotifyPanelView::buildErrorBox()
{
    NoticeBand::Style style = NoticeBand::Style::inCard();
    style.weight = QFont::DemiBold;
    auto *box = new NoticeBand(NoticeBand::Kind::failure, QStringLiteral("notify.error"), style, this);
    // Two pointers for one section: m_errorNotice receives the message, while m_errorBox, the
    // wrapper with the margins, is what refresh() shows and hides.
    m_errorNotice = box;
    auto *retry = new NotifyButton(QStringLiteral("重试"), designFont(10.5, QFont::Bold), DSColor::white(), 22, 11, box);
    retry->setFill(DSColor::danger(), 7);
    retry->setObjectName(QStringLiteral("notify.error.retry"));
    QPointer<NotifyStore> store(&m_store);
    connect(retry, &QAbstractButton::clicked, this, [store]() {
        if (store)
            store->reload();
    });
    box->addControl(retry);
    m_errorBox = padded(box, QMargins(15, 12, 15, 12), this);
    return m_errorBox;
}

QWidget *NotifyPanelView::buildEmptyState()
{
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("notify.empty"));
    auto *column = new QVBoxLayout(m_empty);
    column->setContentsMargins(15, 18, 15, 14);
    column->setSpacing(0);
    auto *tile = new NotifySymbolTile(34, 10, m_empty);
    tile->setSymbol(QStringLiteral("bell"), NotifyColors::tileNeutral(), DSColor::inkFaint());
    column->addWidget(tile, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    // Title and hint are created empty; refresh() fills them from the store, since their wording
    // is the store's to choose.
    m_emptyTitle = makePlainLabel(QString(), designFont(12, QFont::DemiBold), DSColor::ink(), m_empty);
    m_emptyTitle->setObjectName(QStringLiteral("notify.empty.title"));
    m_emptyTitle->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_emptyTitle);
    m_emptyHint = makeWrappedLabel(QString(), designFont(10.5), DSColor::inkMuted(), m_empty);
    m_emptyHint->setObjectName(QStringLiteral("notify.empty.hint"));
    m_emptyHint->setAlignment(Qt::AlignHCenter);
    // The 3 px gap above the hint is part of the label, so it goes when refresh() hides a missing
    // hint. Spacing added to the column would stay.
    m_emptyHint->setContentsMargins(0, 3, 0, 0);
    column->addWidget(m_emptyHint);
    column->addSpacing(8);
    auto *action = new NotifyButton(QStringLiteral("去看批次进度"), designFont(11, QFont::DemiBold), DSColor::brandDeep(),
                                    26, 14, m_empty);
    action->setFill(DSColor::brandTint(), 8);
    action->setObjectName(QStringLiteral("notify.empty.action"));
    connect(action, &QAbstractButton::clicked, this, &NotifyPanelView::batchBoardRequested);
    column->addWidget(action, 0, Qt::AlignHCenter);
    return m_empty;
}

QWidget *NotifyPanelView::buildList()
{
    m_list = new ListArea(this);
    m_list->setObjectName(QStringLiteral("notify.list"));
    // The card's width from the start, and the rows never narrower than
    // beside a scroll bar: rows are never measured at the width of a list
    // not laid out yet.
    m_list->resize(cardWidth, m_list->height());
    m_listContent = new QWidget;
    m_listContent->setMinimumWidth(cardWidth - m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list));
    auto *layout = bareColumn(m_listContent, 0);
    // The column knows rows only by index; both callbacks look the index up in m_shown. An index
    // is good only for the current m_shown, so anything that outlives the call must hold the
    // notification's id instead.
    m_rowsColumn = new LazyColumn(
        m_list, [this](int index, int width) { return measureRow(index, width); },
        [this](int index) { return makeRow(index); }, m_listContent);
    m_rowsColumn->setContentsMargins(rowsMargins);
    m_rowsColumn->setSpacing(rowSpacing);
    // 3 + 1 = 4 px below the last row. checkListEnd() subtracts the sentinel but not the spacing,
    // so the end it works with lies just under the last row.
    m_rowsColumn->setTrailingSpace(rowSpacing + sentinelHeight);
    m_rowsColumn->setDefaultWidth(cardWidth);
    // A cheaper answer than measureRow(): it works from the prepared estimate and puts no body
    // text into m_bodies.
    m_rowsColumn->setEstimate([this](int index, int width) { return m_estimate->height(m_shown.at(index), width); });
    layout->addWidget(m_rowsColumn);
    layout->addStretch(1);
    m_list->setWidget(m_listContent);
    // The scroll area fills its content with the window colour: the rows
    // lie on the card's white instead.
    m_listContent->setAutoFillBackground(false);
    // Rows keep their places when the list or its content grows or shrinks
    // at the bottom (the footer shown or hidden, a page appended): only the
    // part uncovered is painted again. None of these paint anything of their
    // own.
    for (QWidget *widget : {static_cast<QWidget *>(m_list), m_list->viewport(), m_listContent,
                            static_cast<QWidget *>(m_rowsColumn)})
        widget->setAttribute(Qt::WA_StaticContents);
    // Size and layout changes can bring the end of the list into view without any scrolling, so
    // they are watched besides the scroll bar's value.
    m_listContent->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &NotifyPanelView::checkListEnd);
    return m_list;
}

QWidget *NotifyPanelView::buildFooter()
{
    m_footer = new QWidget(this);
    auto *column = bareColumn(m_footer, 0);
    auto *line = new RoundedBox(DSColor::hairline(), 0, m_footer);
    line->setFixedHeight(1);
    column->addWidget(line);
    auto *content = new QWidget(m_footer);
    auto *states = new QVBoxLayout(content);
    states->setContentsMargins(0, 7, 0, 10);

    // The footer's three states are stacked in one column. refresh() shows the one that matches
    // the store's footer and hides the others, so the footer is one state high.
    m_footerLoading = new QWidget(content);
    m_footerLoading->setObjectName(QStringLiteral("notify.loadingMore"));
    m_footerLoading->setAccessibleDescription(QStringLiteral("正在加载更早的…"));
    auto *loading = bareRow(m_footerLoading, 7);
    loading->addStretch(1);
    loading->addWidget(
        makePlainLabel(QStringLiteral("正在加载更早的…"), designFont(10.5), DSColor::inkMuted(), m_footerLoading));
    loading->addStretch(1);
    states->addWidget(m_footerLoading);

    m_footerEnd = makePlainLabel(QStringLiteral("到底了"), designFont(10.5), DSColor::inkFaint(), content);
    m_footerEnd->setObjectName(QStringLiteral("notify.end"));
    m_footerEnd->setAccessibleDescription(QStringLiteral("到底了"));
    m_footerEnd->setAlignment(Qt::AlignHCenter);
    states->addWidget(m_footerEnd);

    m_footerFailed = new QWidget(content);
    m_footerFailed->setObjectName(QStringLiteral("notify.end"));
    m_footerFailed->setAccessibleDescription(QStringLiteral("没加载出来"));
    auto *failed = bareRow(m_footerFailed, 8);
    failed->addStretch(1);
    failed->addWidget(makePlainLabel(QStringLiteral("没加载出来"), designFont(10.5), DSColor::danger(), m_footerFailed));
    auto *retry = new NotifyButton(QStringLiteral("重试"), designFont(10.5, QFont::Bold), DSColor::brand(), 18, 0,
                                   m_footerFailed);
    retry->setObjectName(QStringLiteral("notify.loadMore.retry"));
    QPointer<NotifyStore> store(&m_store);
    connect(retry, &QAbstractButton::clicked, this, [store]() {
        if (store)
            spawn(store->loadMore(), "NotifyPanel.loadMore");
    });
    failed->addWidget(retry);
    failed->addStretch(1);
    states->addWidget(m_footerFailed);
    column->addWidget(content);
    return m_footer;
}

void NotifyPanelView::refresh()
{
    // Header.
    const std::optional<QString> label = m_store.unreadLabel();
    m_unreadChip->setVisible(label.has_value());
    if (label)
        m_unreadChip->setText(*label);
    const std::optional<qint64> unread = m_store.unread();
    // An unknown count leaves the probe empty, while a known count of zero reads "0"; the two must
    // stay distinguishable.
    m_unreadProbe->setText(unread ? QString::number(*unread) : QString());
    m_unreadProbe->setAccessibleDescription(m_unreadProbe->text());
    m_unreadProbe->resize(m_unreadProbe->sizeHint().expandedTo(m_unreadProbe->minimumSizeHint()));
    const NotifyReadAllState readAll = m_store.readAllState();
    // Three looks from one state: a failure swaps the button for the retry pair, a running request
    // leaves it in place but disabled and faint, and otherwise it is enabled in the brand colour.
    // Disabling it keeps a second click from starting another request.
    m_readAllFailed->setVisible(readAll == NotifyReadAllState::Failed);
    m_readAll->setVisible(readAll != NotifyReadAllState::Failed);
    m_readAll->setEnabled(readAll != NotifyReadAllState::Running);
    m_readAll->setColor(readAll == NotifyReadAllState::Running ? DSColor::inkFaint() : DSColor::brand());

    // Filter.
    for (NotifyButton *chip : {m_chipAll, m_chipUnread}) {
        // True when both sides agree: for the unread chip under the unread filter both comparisons
        // are false, and false == false selects it.
        const bool selected = (chip == m_chipAll) == (m_store.filter() == NotifyFilter::All);
        chip->setLabelFont(designFont(11, selected ? QFont::DemiBold : QFont::Normal));
        chip->setColor(selected ? DSColor::ink() : DSColor::inkTertiary());
        chip->setFill(selected ? std::optional<QColor>(DSColor::white()) : std::nullopt, 6);
        setSelectionState(chip, selected);
    }

    m_banner->setVisible(m_store.bannerDenied());

    // Body.
    const NotifyPhase &phase = m_store.phase();
    m_skeleton->setVisible(phase.kind == NotifyPhase::Kind::Loading);
    m_errorBox->setVisible(phase.kind == NotifyPhase::Kind::Error);
    m_errorNotice->setText(phase.message);
    m_empty->setVisible(phase.kind == NotifyPhase::Kind::Empty);
    m_emptyTitle->setText(m_store.emptyTitle());
    m_empty->setAccessibleDescription(m_store.emptyTitle());
    const std::optional<QString> hint = m_store.emptyHint();
    m_emptyHint->setVisible(hint.has_value());
    m_emptyHint->setText(hint.value_or(QString()));
    const bool content = phase.kind == NotifyPhase::Kind::Content;
    // Leaving the content phase forgets that the end was near, so the next list shown can ask for
    // more even if its end is in view from the start.
    if (!content)
        m_listEndNear = false;
    // A closed card follows the list again when it opens (the opening
    // reloads it).
    const bool rowsChanged = !isHidden() && syncRows();
    // The list appears after syncRows() has run, so it does not come up with the rows of an
    // earlier state.
    m_list->setVisible(content);

    // Footer.
    const NotifyFooter footer = m_store.footer();
    m_footer->setVisible(footer != NotifyFooter::Hidden);
    m_footerLoading->setVisible(footer == NotifyFooter::LoadingMore);
    m_footerEnd->setVisible(footer == NotifyFooter::End);
    m_footerFailed->setVisible(footer == NotifyFooter::LoadMoreFailed);

    if (rowsChanged || sectionsChanged()) {
        m_list->updateGeometry();
        // The card has no layout above it to react to a new size hint, so the signal does that
        // job: the host answers it with a queued placement, which asks heightFor() again. The end
        // of the list is checked later too, once the new geometry is in place.
        updateGeometry();
        Q_EMIT contentChanged();
        scheduleListEndCheck();
    }
}

bool NotifyPanelView::sectionsChanged()
{
    // Which sections show, and the texts whose lines may wrap differently.
    const QList<bool> shown{m_unreadChip->isVisibleTo(this), m_readAll->isVisibleTo(this), m_banner->isVisibleTo(this),
                            m_skeleton->isVisibleTo(this),   m_errorBox->isVisibleTo(this), m_empty->isVisibleTo(this),
                            m_emptyHint->isVisibleTo(this),  m_list->isVisibleTo(this),     m_footer->isVisibleTo(this),
                            m_footerLoading->isVisibleTo(this), m_footerEnd->isVisibleTo(this),
                            m_footerFailed->isVisibleTo(this)};
    // The null character keeps the two texts apart: without it "a" + "bc" and "ab" + "c" would
    // look like the same state.
    const QString texts = m_errorNotice->text() + QChar(0) + m_emptyTitle->text();
    if (shown == m_shownSections && texts == m_shownTexts)
        return false;
    m_shownSections = shown;
    m_shownTexts = texts;
    return true;
}

// Brings m_shown, the row widgets and the cached bodies in line with the store, and returns
// whether the card's height may have changed. An unchanged revision takes the short path for
// appended rows; otherwise the old and new lists are compared.
bool NotifyPanelView::syncRows()
{
    const QList<NotificationItem> &items = m_store.items();
    const QDateTime now = m_store.now();
    // A negative count means that nothing is synced, as after dropListLater(), and forces the full
    // comparison. So does a list that has become shorter.
    const bool sameList = m_syncedCount >= 0 && m_store.itemsRevision() == m_syncedRevision
        && items.size() >= m_syncedCount;
    if (sameList) {
        // The same list, perhaps with rows appended: only those are looked
        // at; the rows shown keep their items, their times move on.
        const int before = int(m_shown.size());
        // m_syncedCount counts the store's items, duplicates included, and so can exceed
        // m_shown.size(). With 20 items of which one is a repeat, m_shown holds 19; a further page
        // of 20 new ones is read from index 20, and the column is told of 39 rows with the first
        // 19 kept.
        for (qsizetype i = m_syncedCount; i < items.size(); ++i) {
            const NotificationItem &item = items.at(i);
            ++m_itemsSynced;
            if (m_shownIds.contains(item.id))
                continue; // one row per id
            m_shownIds.insert(item.id);
            m_shown.append(item);
        }
        m_syncedCount = items.size();
        for (NotifyRowView *row : std::as_const(m_rows))
            row->setItem(row->item(), now);
        m_shownNow = now;
        // New times alone do not count as a change, so the host is not asked to place the card for
        // them.
        if (m_shown.size() == before)
            return false;
        m_rowsColumn->setRows(int(m_shown.size()), before);
        return true;
    }
    m_syncedRevision = m_store.itemsRevision();
    m_syncedCount = items.size();
    m_itemsSynced += items.size();
    QList<NotificationItem> shown;
    shown.reserve(items.size());
    QSet<quint64> present;
    present.reserve(items.size());
    for (const NotificationItem &item : items) {
        if (present.contains(item.id))
            continue; // one row per id
        present.insert(item.id);
        shown.append(item);
    }
    // The rows before the first moved one keep their places; of those, only
    // the ones whose item changed are measured again.
    const qsizetype common = std::min(shown.size(), m_shown.size());
    // The common start of both lists, compared by id. From 5, 4, 3 to 5, 4 it is 2 long, and the
    // differing length marks the list as moved; from 5, 4, 3 to 6, 5, 4, 3 it is 0, and the column
    // lays out every row anew.
    qsizetype kept = 0;
    while (kept < common && shown.at(kept).id == m_shown.at(kept).id)
        ++kept;
    // Filled only from the kept start: rows behind it are handed over by setRows() anyway.
    QList<int> changed;
    for (qsizetype i = 0; i < kept; ++i) {
        if (!(shown.at(i) == m_shown.at(i)))
            changed.append(int(i));
    }
    const bool moved = kept != shown.size() || kept != m_shown.size();

    bool removed = false;
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!present.contains(it.key())) {
            removed = true;
            // The row may be the sender of the change (a click on it).
            it.value()->hide();
            // Deletion waits for the event loop because the row's own click handler may still be
            // on the stack. It leaves m_rows at once, so makeRow() cannot hand it out again.
            it.value()->deleteLater();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    // A row that has merely moved keeps its widget, found by id, and just receives the new item
    // and time.
    for (const NotificationItem &item : std::as_const(shown)) {
        if (NotifyRowView *row = m_rows.value(item.id))
            row->setItem(item, now);
    }
    for (auto it = m_bodies.begin(); it != m_bodies.end();) {
        if (!present.contains(it.key()))
            it = m_bodies.erase(it);
        else
            ++it;
    }
    // Must come before setRows() and rowChanged(): the column's callbacks index m_shown, and with
    // the old list they would measure the wrong rows or run past its end.
    m_shown = std::move(shown);
    m_shownIds = std::move(present);
    m_shownNow = now;
    if (moved)
        m_rowsColumn->setRows(int(m_shown.size()), int(kept));
    for (int index : std::as_const(changed))
        m_rowsColumn->rowChanged(index);
    return moved || removed || !changed.isEmpty();
}

// Empties the list of a closed card on a later turn, since the close may come from one of the rows
// to be deleted. With this object as the context, the call is dropped if the card is destroyed
// first.
void NotifyPanelView::dropListLater()
{
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // Opened again meanwhile: the list stays.
            if (!isHidden())
                return;
            for (NotifyRowView *row : std::as_const(m_rows)) {
                row->hide();
                row->deleteLater();
            }
            m_rows.clear();
            m_bodies.clear();
            m_shown.clear();
            m_shownIds.clear();
            // Makes the next syncRows() do a full comparison. Without it, an unchanged revision
            // would pass for the same list, and the emptied card would stay without its earlier
            // rows.
            m_syncedCount = -1;
            m_listEndNear = false;
            m_rowsColumn->setRows(0, 0);
        },
        Qt::QueuedConnection);
}

// Returns the widget an id already has, so scrolling or reordering does not make a second one for
// the same notification.
QWidget *NotifyPanelView::makeRow(int index)
{
    const NotificationItem &item = m_shown.at(index);
    const quint64 id = item.id;
    if (NotifyRowView *row = m_rows.value(id))
        return row;
    auto *row = new NotifyRowView(item, m_shownNow, m_rowsColumn);
    // The handlers capture the id, not the index or the item: rows appended or removed shift
    // indexes, and m_shown is replaced as a whole.
    connect(row, &QAbstractButton::clicked, this, [this, id]() { openItem(id); });
    connect(row, &NotifyRowView::actionRequested, this, [this, id]() { actOnItem(id); });
    row->shareBody(m_bodies.value(id));
    m_rows.insert(id, row);
    return row;
}

// Gives the exact height of a row and keeps its body text by id for makeRow() to share. The cached
// text is replaced when the notification's body differs, so a changed body is not measured with
// its old lines.
int NotifyPanelView::measureRow(int index, int width)
{
    const NotificationItem &item = m_shown.at(index);
    std::shared_ptr<NotifyBodyText> &body = m_bodies[item.id];
    if (!body || body->body() != item.body)
        body = std::make_shared<NotifyBodyText>(item.body);
    return NotifyRowView::heightFor(item, *body, width);
}

// Finds a shown row by id and has the column create its widget if needed. The cast holds because
// the column gets its rows from makeRow(). Returns null for an id not in m_shown, which includes
// every id once a closed card has dropped its list.
NotifyRowView *NotifyPanelView::row(quint64 id) const
{
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        if (m_shown.at(i).id == id)
            return static_cast<NotifyRowView *>(m_rowsColumn->ensureRow(int(i)));
    }
    return nullptr;
}

void NotifyPanelView::openItem(quint64 id)
{
    spawn(m_store.markRead(id), "NotifyPanel.markRead");
}

void NotifyPanelView::actOnItem(quint64 id)
{
    // The route is worked out before markRead() can change the store's list, and it is kept by
    // value. An id no longer in the list is still passed to markRead() but leads nowhere.
    std::optional<NotifyRoute> route;
    for (const NotificationItem &item : m_store.items()) {
        if (item.id == id) {
            route = NotifyRoute::of(item);
            break;
        }
    }
    spawn(m_store.markRead(id), "NotifyPanel.markRead");
    // Last on purpose: a receiver may close the panel in response, so nothing here relies on the
    // list afterwards.
    if (route)
        Q_EMIT routeRequested(*route);
}

void NotifyPanelView::checkListEnd()
{
    if (!m_list->isVisible() || m_store.phase().kind != NotifyPhase::Kind::Content)
        return;
    // The end of the rows from the content's own height (the laid-out
    // geometry may lag behind a change), less the bottom margin and the
    // sentinel.
    const int contentHeight = static_cast<ListArea *>(m_list)->contentHeight();
    // A content height of 1207 gives 1207 - 6 - 1 = 1200. Scrolled by 800, the end lies 400 below
    // the viewport's top; in a viewport 300 high it is 100 beyond the lower edge, near if
    // loadMoreDistance is at least that.
    const qreal rowsEnd = contentHeight - rowsMargins.bottom() - sentinelHeight;
    const qreal viewportHeight = m_list->viewport()->height();
    const qreal listBottom = rowsEnd - m_list->verticalScrollBar()->value();
    const bool near = viewportHeight > 0 && listBottom <= viewportHeight + NotifyStore::loadMoreDistance;
    // Asks on the change from far to near, not for every pixel scrolled while the end stays near.
    // A viewport without height never counts as near, so a list not laid out yet loads nothing.
    if (near && !m_listEndNear)
        spawn(askForMore(QPointer<NotifyStore>(&m_store), listBottom, viewportHeight), "NotifyPanel.loadMoreIfNeeded");
    m_listEndNear = near;
}

void NotifyPanelView::scheduleListEndCheck()
{
    if (m_checkScheduled)
        return;
    // Merges the many resize and layout events of one turn into a single check. The flag is
    // cleared before the check runs, so events caused by the check can schedule the next one.
    m_checkScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            m_checkScheduled = false;
            checkListEnd();
        },
        Qt::QueuedConnection);
}

bool NotifyPanelView::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_listContent || watched == m_list->viewport())
        && (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest))
        scheduleListEndCheck();
    return QWidget::eventFilter(watched, event);
}

// Leaves 160 px of the available height free but never goes below 240: 800 gives 640, while 300
// gives 240 rather than 140. The floor takes over below 400.
int NotifyPanelView::heightCap(int availableHeight)
{
    return std::max(availableHeight - 160, 240);
}

// The height the host should give the card. With 800 available, content of 500 gets 500, while
// content of 900 gets the cap of 640 and the list scrolls. The layout is measured at the fixed
// card width, so the answer does not depend on the card's present geometry.
int NotifyPanelView::heightFor(int availableHeight) const
{
    QLayout *column = layout();
    const int content = column->hasHeightForWidth() ? column->totalHeightForWidth(cardWidth)
                                                   : column->totalSizeHint().height();
    return std::min(content, heightCap(availableHeight));
}

void NotifyPanelView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the width of the 0.5 outline: drawn centred on this path, the line reaches exactly to
    // the widget's edge instead of being cut off there. Outside the rounded corners nothing is
    // painted, so the host's shadow shows through.
    const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath path;
    path.addRoundedRect(r, cardRadius, cardRadius);
    painter.fillPath(path, DSColor::white());
    painter.setPen(QPen(DSColor::stroke(), 0.5));
    painter.drawPath(path);
}

void NotifyPanelView::mousePressEvent(QMouseEvent *event)
{
    // A press on the card itself keeps the panel open.
    event->accept();
}

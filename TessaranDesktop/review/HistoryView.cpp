/*
 * Shows the store's visible rows in a lazily built list, with error and notice strips above it and
 * a footer below the rows. Store signals lead to the refresh methods, which read the store again;
 * refreshRows gives the row count to the LazyColumn, which gets heights and widgets back through
 * rowHeight and rowWidget. Showing the view starts a load unless one is running, and hiding it
 * cancels the load it started. Edit and refine sheets work on one-copy stores kept in m_seeds
 * until the sheet is closed and idle; then the list is loaded again.
 */
#include "review/HistoryView.h"

#include "ui/AccountAvatarView.h"
#include "client/AvatarPlaceholder.h"
#include "ui/BareLayout.h"
#include "ui/Chip.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/Divider.h"
#include "ui/ElidedLabel.h"
#include "ui/LayoutButton.h"
#include "ui/LazyColumn.h"
#include "ui/NoticeBand.h"
#include "ui/PlainLabel.h"
#include "client/Spawn.h"
#include "client/Texts.h"
#include "copywriting/CopywritingService.h"
#include "review/EditSheet.h"
#include "review/HistoryFilterBar.h"
#include "review/HistoryStore.h"
#include "review/RefineSession.h"
#include "review/RefineSheet.h"
#include "review/ReviewGroupFrame.h"
#include "review/ReviewStore.h"
#include "review/ReviewWidgets.h"
#include "ui/Buttons.h"
#include "ui/WrappedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStyleOptionButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace ReviewWidgets;

namespace {

const QString kHistoryLabel = QStringLiteral("历史文案");
const QString kUsedLabel = QStringLiteral("已出片");

void fillBackground(QWidget *widget, const QColor &color)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

// The states are those of HistoryStore::videoActionState: 0 gets the brand colours, 1 quieter
// text, and 2 falls to the default with the faintest text. videoLabel divides the states the same
// way, so a new state needs a case in both.
LabelButton::Look videoLook(int state)
{
    LabelButton::Look look = Buttons::secondary(Buttons::Size{11.5, QFont::Bold, 13, 6, 9});
    switch (state) {
    case 0:
        look.text = DSColor::brandDeep();
        look.fill = DSColor::brandTint();
        break;
    case 1:
        look.text = DSColor::inkTertiary();
        break;
    default:
        look.text = DSColor::inkFaint();
        break;
    }
    return look;
}

QString videoLabel(int state)
{
    switch (state) {
    case 0:
        return QStringLiteral("生成视频");
    case 1:
        return QStringLiteral("再出一条视频");
    default:
        return QStringLiteral("先续费");
    }
}

// The gradient circle with an initial, when a row has no usable picture.
QWidget *gradientInitial(quint64 seed, const QString &initial, QWidget *parent)
{
    const auto [from, to] = avatarPlaceholderColors(qint64(seed));
    return new InitialCircle(initial, 26, 11, from, to, parent);
}

// The room a push button's style leaves around its text.
QMargins titleInsets(QPushButton *button)
{
    // The style is asked where it would put the contents of a flat button of 200 by 40, and the
    // gaps to the edges are the insets. If the contents run from x 5 to x 194, the left inset is 5
    // and the right one is 199 - 194 = 5.
    QStyleOptionButton option;
    option.initFrom(button);
    option.features = QStyleOptionButton::Flat;
    option.rect = QRect(0, 0, 200, 40);
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    return QMargins(contents.left(), contents.top(), option.rect.right() - contents.right(),
                    option.rect.bottom() - contents.bottom());
}

} // namespace

// One seed store and the sheet working on it.
struct HistoryView::Seed
{
    // The view's sheets hold a plain pointer or a weak one to this store, so it has to stay until
    // the sheet's work has ended; releaseSeed hands it over for deletion.
    std::unique_ptr<ReviewStore> store;
    // The sheet is a child widget of the view and is not owned here; the pointer turns null once
    // the sheet is deleted.
    QPointer<QDialog> sheet;
};

// One copy of the history: avatar, title (toggles the full text), chip,
// meta line, full text when expanded, and the four actions.
class HistoryView::RowWidget final : public QWidget
{
public:
    static constexpr int kDivider = 1;
    static constexpr int kAvatar = 26;

    // Builds the parts once, without any row's data; setRow fills them in.
    RowWidget(HistoryView *view, QWidget *parent)
        : QWidget(parent)
        , m_view(view)
    {
        auto *outer = bareColumn(this, 0);
        m_divider = makeDivider(DSColor::faintRule(), this);
        outer->addWidget(m_divider);
        m_body = new QWidget(this);
        outer->addWidget(m_body);
        auto *row = new QHBoxLayout(m_body);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        m_avatarSlot = new QHBoxLayout();
        row->addLayout(m_avatarSlot);
        row->setAlignment(m_avatarSlot, Qt::AlignTop);

        auto *column = new QVBoxLayout();
        column->setSpacing(4);
        m_titleRow = new QHBoxLayout();
        m_titleRow->setSpacing(8);
        // The title: one line cut with "…" to the width the row gives it,
        // asking for its full width when there is room; a click toggles the
        // full text.
        m_title = new LayoutButton(m_body);
        m_title->setFlat(true);
        m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_title->setCursor(Qt::PointingHandCursor);
        m_title->setFocusPolicy(Qt::TabFocus);
        auto *face = new QHBoxLayout(m_title);
        // The title's text is a label laid inside the button, so the padding the style would leave
        // around a normal caption is added by hand.
        face->setContentsMargins(titleInsets(m_title));
        m_titleText = makeElidedLabel(QString(), designFont(12.5, QFont::DemiBold), DSColor::ink(), m_title);
        m_titleText->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Sets how far a narrow row can squeeze the title: the width of two characters and the
        // ellipsis remains.
        m_titleText->setMinimumWidth(m_titleText->fontMetrics().horizontalAdvance(QStringLiteral("未命…")));
        // The label covers the button's face, so the mouse has to pass through it for a click to
        // reach the button.
        m_titleText->setAttribute(Qt::WA_TransparentForMouseEvents);
        face->addWidget(m_titleText);
        // The handler reads m_row at the moment of the click, so it acts on the copy that setRow
        // stored last.
        connect(m_title, &QPushButton::clicked, this, [this]() { m_view->m_store->toggleExpanded(m_row.id); });
        m_titleRow->addWidget(m_title, 0);
        replaceChip(m_titleRow, m_chip, QString(), DSColor::ink(), DSColor::white(), QString());
        m_titleRow->addStretch(1);
        column->addLayout(m_titleRow);
        m_meta = new ElidedLabel(Qt::ElideRight, m_body);
        m_meta->setFont(designFont(10.5));
        setTextColor(m_meta, DSColor::inkMuted());
        column->addWidget(m_meta);
        m_full = makeWrappedLabel(QString(), 12, QFont::Normal, DSColor::inkSecondary(), m_body);
        m_full->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_full->setContentsMargins(0, 4, 0, 0);
        column->addWidget(m_full);
        row->addLayout(column, 1);
        row->addSpacing(8);

        auto *actions = new QHBoxLayout();
        actions->setSpacing(14);
        // The quiet actions: their labels alone, muted.
        const LabelButton::Look actionLook = unpadded(Buttons::text(DSColor::inkMuted(), 11.5));
        m_copy = Buttons::make(QStringLiteral("复制"), actionLook, QString(), m_body);
        connect(m_copy, &QAbstractButton::clicked, this, [this]() { m_view->m_store->copyText(m_row); });
        m_refine = Buttons::make(QStringLiteral("微调"), actionLook, QString(), m_body);
        connect(m_refine, &QAbstractButton::clicked, this, [this]() { m_view->openRefine(m_row); });
        m_edit = Buttons::make(QStringLiteral("编辑"), actionLook, QString(), m_body);
        connect(m_edit, &QAbstractButton::clicked, this, [this]() { m_view->openEdit(m_row); });
        m_video = Buttons::make(QString(), videoLook(0), QString(), m_body);
        connect(m_video, &QAbstractButton::clicked, this, [this]() {
            // The button acts on the state it was drawn with: an ended subscription asks for
            // renewal, and otherwise makeVideo checks the subscription again against the present
            // time.
            if (m_state == 2) {
                Q_EMIT m_view->renewRequested(m_row);
                return;
            }
            m_view->makeVideo(m_row);
        });
        for (LabelButton *b : {m_copy, m_refine, m_edit, m_video})
            actions->addWidget(b);
        row->addLayout(actions);
        row->setAlignment(actions, Qt::AlignTop);
    }

    // Called whenever the list asks for the row, so the costly parts are redone just when needed:
    // names when the place changed, texts, chip and avatar when the copy changed. The open state
    // and the video button can change without either, so they are set on each call.
    void setRow(const HistoryRow &row, int index, bool expanded, int state)
    {
        // On the first call m_row is still a default value, and a row equal to it would otherwise
        // leave the parts unfilled.
        const bool first = !m_built;
        const bool rowChanged = first || !(row == m_row);
        const bool indexChanged = first || index != m_index;
        m_built = true;
        m_row = row;
        m_index = index;
        m_state = state;
        if (indexChanged)
            setNames(QStringLiteral("hist.row.") + QString::number(index));
        // The divider is drawn above a row, so the first row has none.
        m_divider->setVisible(index > 0);
        if (rowChanged) {
            const bool used = row.usedTaskId != 0;
            fillBackground(m_body, used ? DSColor::surface() : DSColor::white());
            m_titleText->setFullText(row.title && !row.title->isEmpty() ? *row.title : QStringLiteral("未命名"));
            const QString chipText = used ? kUsedLabel : HistoryStore::sourceLabel(row);
            const auto [fg, bg] = HistoryStore::chipColors(chipText);
            replaceChip(m_titleRow, m_chip, chipText, fg, bg, QStringLiteral("hist.row.") + QString::number(index) + QStringLiteral(".chip"));
            m_meta->setFullText(HistoryStore::metaLine(row));
            m_full->setText(row.text);
            rebuildAvatar();
        }
        m_title->setToolTip(expanded ? QStringLiteral("收起全文") : QStringLiteral("展开全文"));
        m_full->setVisible(expanded);
        m_video->setTitle(videoLabel(state));
        m_video->setToolTip(state == 1 ? QStringLiteral("同一篇文案,再生成一条新视频") : QString());
        restyle(m_video, videoLook(state));
    }

    const HistoryRow &row() const { return m_row; }
    // Asks for the label's own hidden flag. isVisible would also be false while a parent is
    // hidden, and rows are measured before they appear on screen.
    bool expanded() const { return !m_full->isHidden(); }
    bool parked() const { return m_index < 0; }

    // The height of a collapsed row, divider included: the tallest of the
    // avatar, the title and meta lines and the actions, with the padding.
    int collapsedHeight() const
    {
        int title = m_title->sizeHint().height();
        if (m_chip)
            title = std::max(title, m_chip->sizeHint().height());
        int actions = 0;
        for (const LabelButton *b : {m_copy, m_refine, m_edit, m_video})
            actions = std::max(actions, b->sizeHint().height());
        // The 24 is the padding of 12 above and below, and the 4 is the spacing between title and
        // meta line. With a title of 22, a meta line of 14 and actions of 28, the text column is
        // 40 and the row 1 + 24 + 40 = 65.
        return kDivider + 24 + std::max({kAvatar, title + 4 + m_meta->sizeHint().height(), actions});
    }

    // The height of the row at the width, as its layout asks.
    int heightAt(int width) const
    {
        // collapsedHeight counts one divider in, so it is taken out and the row's real one added:
        // a collapsed height of 65 becomes 64 for the first row and stays 65 for the others.
        const int divider = m_index > 0 ? kDivider : 0;
        if (!expanded())
            return collapsedHeight() - kDivider + divider;
        // The full text wraps, so the height of an open row depends on the width the list gives
        // it.
        const int body = m_body->hasHeightForWidth() ? m_body->heightForWidth(width) : m_body->sizeHint().height();
        return divider + std::max(body, collapsedHeight() - kDivider);
    }

    // Out of the list until shown again: hidden, its names given up.
    void park()
    {
        hide();
        if (m_index < 0)
            return;
        // The index -1 marks the row as parked. The next setRow then sees a changed place and
        // gives the names back, while the texts stay and need no refill for the same copy.
        m_index = -1;
        // Giving up the numbered names keeps a hidden widget from sharing "hist.row.3" with the
        // row that now stands at place 3.
        setNames(QStringLiteral("hist.parked"));
    }


private:
    void setNames(const QString &prefix)
    {
        m_body->setObjectName(prefix);
        m_title->setObjectName(prefix + QStringLiteral(".title"));
        m_titleText->setObjectName(prefix + QStringLiteral(".title.text"));
        m_meta->setObjectName(prefix + QStringLiteral(".meta"));
        m_full->setObjectName(prefix + QStringLiteral(".full"));
        m_copy->setObjectName(prefix + QStringLiteral(".copy"));
        m_refine->setObjectName(prefix + QStringLiteral(".refine"));
        m_edit->setObjectName(prefix + QStringLiteral(".edit"));
        m_video->setObjectName(prefix + QStringLiteral(".video"));
        m_divider->setObjectName(prefix + QStringLiteral(".divider"));
        // The first setRow names the parts before rebuildAvatar has made an avatar, so there may
        // be none yet.
        if (m_avatar)
            m_avatar->setObjectName(prefix + QStringLiteral(".avatar"));
        if (m_chip)
            m_chip->setObjectName(prefix + QStringLiteral(".chip"));
    }

    void rebuildAvatar()
    {
        if (m_avatar) {
            // The deletion waits for the event loop, so the old avatar is hidden now to keep it
            // from showing beside the new one.
            m_avatar->hide();
            m_avatar->deleteLater();
        }
        const QString initial = avatarInitial(m_row.nickname.value_or(QString()), m_row.title.value_or(QString()));
        if (AccountAvatarView::imageURL(m_row.avatar)) {
            m_avatar = new AccountAvatarView(m_row.avatar, initial, 26, AccountAvatarView::Fallback::gradient(),
                                             m_view->m_scriptedMode, std::nullopt, std::nullopt, m_body);
            m_avatar->setFixedSize(26, 26);
        } else {
            m_avatar = gradientInitial(m_row.tpaId, initial, m_body);
        }
        m_avatar->setObjectName(QStringLiteral("hist.row.") + QString::number(m_index) + QStringLiteral(".avatar"));
        m_avatarSlot->addWidget(m_avatar);
    }

    HistoryView *m_view;
    HistoryRow m_row;
    // -1 before the first setRow and while parked; otherwise the row's place among the visible
    // rows.
    int m_index = -1;
    int m_state = 0;
    bool m_built = false;
    QWidget *m_divider = nullptr;
    QWidget *m_body = nullptr;
    QHBoxLayout *m_avatarSlot = nullptr;
    QWidget *m_avatar = nullptr;
    QHBoxLayout *m_titleRow = nullptr;
    LayoutButton *m_title = nullptr;
    ElidedLabel *m_titleText = nullptr;
    Chip *m_chip = nullptr;
    ElidedLabel *m_meta = nullptr;
    QLabel *m_full = nullptr;
    LabelButton *m_copy = nullptr;
    LabelButton *m_refine = nullptr;
    LabelButton *m_edit = nullptr;
    LabelButton *m_video = nullptr;
};

HistoryView::HistoryView(HistoryStore *store, bool showsFilterBar, std::optional<RefineServices> refine, Clock *clock,
                         bool scriptedMode, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_refine(RefineServices::checked(std::move(refine), "HistoryView"))
    , m_clock(Clock::required(clock, "HistoryView"))
    , m_scriptedMode(scriptedMode)
{
    setObjectName(QStringLiteral("hist.view"));
    auto *column = bareColumn(this, 0);
    if (showsFilterBar) {
        auto *bar = new HistoryFilterBar(store, this);
        bar->setContentsMargins(24, 14, 24, 8);
        column->addWidget(bar);
    }

    m_error = new NoticeBand(NoticeBand::Kind::failure, QStringLiteral("hist.error"), this);
    column->addWidget(m_error);

    m_notice = new NoticeBand(NoticeBand::Kind::success, QStringLiteral("hist.notice"), this);
    LabelButton *close = m_notice->addCloseButton(QStringLiteral("hist.notice.close"), QStringLiteral("关闭提示"));
    connect(close, &QAbstractButton::clicked, this, [this]() { m_store->clearNotice(); });
    column->addWidget(m_notice);

    m_body = new QStackedWidget(this);
    m_empty = new QWidget(m_body);
    m_empty->setObjectName(QStringLiteral("hist.empty"));
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(1);
    m_emptyTitle = makeLabel(QString(), 13.5, QFont::DemiBold, DSColor::ink(), m_empty, QStringLiteral("hist.empty.title"));
    emptyColumn->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    m_emptyHint = makeLabel(QStringLiteral("换个筛选试试,或去「批量发起」生成新一批"), 11, QFont::Normal, DSColor::inkMuted(),
                            m_empty, QStringLiteral("hist.empty.hint"));
    emptyColumn->addWidget(m_emptyHint, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    m_body->addWidget(m_empty);

    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("hist.list"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget();
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(24, 0, 24, 0);
    contentColumn->setSpacing(0);
    // The white card of the list, as tall as its rows; only the rows in and
    // near the scrolled-to part (and open rows) are widgets.
    m_card = new RoundedBox(DSColor::white(), 12, content);
    m_card->setObjectName(QStringLiteral("hist.card"));
    m_card->setOutline(DSColor::hairline());
    auto *cardColumn = new QVBoxLayout(m_card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    m_rowsColumn = new LazyColumn(
        m_scroll, [this](int index, int width) { return rowHeight(index, width); },
        [this](int index) -> QWidget * { return rowWidget(index); }, m_card);
    // Rows that leave the shown part are parked and not deleted, as m_rows still refers to them.
    // The cast holds because rowWidget supplies RowWidgets.
    m_rowsColumn->setPutAway([](QWidget *row) { static_cast<RowWidget *>(row)->park(); });
    cardColumn->addWidget(m_rowsColumn);
    contentColumn->addWidget(m_card);
    m_footer = makeWrappedLabel(QString(), 11.5, QFont::Normal, DSColor::inkMuted(), content, QStringLiteral("hist.footer"));
    m_footer->setContentsMargins(0, 10, 0, 16);
    contentColumn->addWidget(m_footer);
    contentColumn->addStretch(1);
    m_scroll->setWidget(content);
    m_body->addWidget(m_scroll);
    column->addWidget(m_body, 1);

    connect(store, &HistoryStore::rowsChanged, this, &HistoryView::refresh);
    connect(store, &HistoryStore::filtersChanged, this, &HistoryView::refresh);
    connect(store, &HistoryStore::expandedIdsChanged, this, &HistoryView::refreshRows);
    connect(store, &HistoryStore::loadingChanged, this, [this]() {
        refresh();
        if (!m_store->loading() && m_reloadOwed) {
            // The flag is cleared before the reload because the new load signals loadingChanged
            // again and would otherwise come back here with the debt still open.
            m_reloadOwed = false;
            reload();
        }
    });
    connect(store, &HistoryStore::errorMsgChanged, this, &HistoryView::refreshStrips);
    connect(store, &HistoryStore::noticeChanged, this, &HistoryView::refreshStrips);
    refresh();
}

HistoryView::~HistoryView()
{
    // The load runs in the store and would go on without the view, so it is stopped here.
    if (m_appearLoad)
        m_appearLoad->cancel();
}

ReviewCardRef HistoryView::cardFor(const HistoryRow &row)
{
    return ReviewCardRef{row.id, row.title.value_or(QString()), row.text, row.nickname.value_or(QString()),
                         kHistoryLabel};
}

// The subscriptions decide the state of each video button, so the rows are judged again at once.
void HistoryView::setSubs(const QHash<quint64, SubscriptionStatus> &subs)
{
    m_subs = subs;
    refreshRows();
}

void HistoryView::makeVideo(const HistoryRow &row)
{
    // The subscription may have ended since the row was drawn.
    if (HistoryStore::videoActionState(row, m_subs, m_clock->now()) == 2)
        return;
    Q_EMIT makeVideoRequested(row);
}

void HistoryView::refresh()
{
    refreshStrips();
    refreshRows();
}

void HistoryView::refreshStrips()
{
    const std::optional<QString> error = m_store->errorMsg();
    m_error->setText(error.value_or(QString()));
    // A strip takes room only while the store has a text for it.
    m_error->setVisible(error.has_value());
    const std::optional<QString> notice = m_store->notice();
    m_notice->setText(notice.value_or(QString()));
    m_notice->setVisible(notice.has_value());
}

// m_visible and m_keys are filled together, with one key for each visible row, before the column
// learns the new count. rowHeight and rowWidget index both lists, so they must stay the same
// length.
void HistoryView::refreshRows()
{
    const QList<HistoryRow> visible = m_store->visibleRows();
    m_visible = visible;
    // One moment is kept for the whole pass, so rows built later by scrolling are judged by the
    // same time as those already on screen.
    m_judgedAt = m_clock->now();
    // Each row's key; open rows always have widgets, which measure them.
    m_keys.clear();
    m_keys.reserve(visible.size());
    QHash<quint64, int> seen;
    QList<int> open;
    const QSet<quint64> &expandedIds = m_store->expandedIds();
    for (int i = 0; i < visible.size(); ++i) {
        const quint64 id = visible.at(i).id;
        // The key is the id with its count so far, which gives repeated ids separate widgets: ids
        // 7, 9, 7 get the keys (7,0), (9,0) and (7,1).
        m_keys.append({id, seen[id]++});
        if (expandedIds.contains(id))
            open.append(i);
    }
    const bool loading = m_store->loading();
    // The empty page serves three cases: a load still running, filters that keep nothing, and a
    // history without copies. The hint to change the filter is hidden while loading.
    m_emptyTitle->setText(loading ? QStringLiteral("正在读取文案历史")
                                  : m_store->filtering() ? QStringLiteral("这个筛选下没有文案")
                                                         : QStringLiteral("还没有文案历史"));
    m_emptyHint->setVisible(!loading);
    m_body->setCurrentWidget(visible.isEmpty() ? m_empty : static_cast<QWidget *>(m_scroll));

    // Rows out of the list are kept, hidden and nameless, while the store
    // still holds their copy: changing a filter back builds nothing.
    QSet<quint64> stored;
    stored.reserve(m_store->rows().size());
    for (const HistoryRow &row : m_store->rows())
        stored.insert(row.id);
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (stored.contains(it.key().first)) {
            ++it;
            continue;
        }
        RowWidget *gone = it.value();
        // Deletion waits for the event loop, so the widget is hidden and taken from its parent
        // first and leaves the list right away.
        gone->hide();
        gone->setParent(nullptr);
        gone->deleteLater();
        it = m_rows.erase(it);
    }
    m_rowsColumn->setKeptRows(open);
    m_rowsColumn->setRows(int(visible.size()));
    m_footer->setText(HistoryStore::footerText(int(visible.size()), int(m_store->rows().size()), m_store->total(),
                                               m_store->filtering()));
}

// Title and meta line take one line each, so one collapsed row stands for the others and the
// height is measured once. A negative value means not measured yet; an empty list returns 0 and
// leaves the measuring for later.
int HistoryView::collapsedRowHeight()
{
    if (m_collapsedHeight < 0) {
        for (RowWidget *widget : std::as_const(m_rows)) {
            m_collapsedHeight = widget->collapsedHeight();
            break;
        }
    }
    if (m_collapsedHeight < 0 && !m_visible.isEmpty()) {
        // The first row's widget tells.
        RowWidget *widget = rowWidget(0);
        // This widget was built to be measured, so it is put away again. It stays in m_rows, and
        // when the column asks for row 0, setRow brings it back.
        widget->park();
        m_collapsedHeight = widget->collapsedHeight();
    }
    return std::max(m_collapsedHeight, 0);
}

HistoryView::RowWidget *HistoryView::rowWidget(int index)
{
    if (!m_store || index < 0 || index >= m_keys.size())
        return nullptr;
    const HistoryRow &row = m_visible.at(index);
    // The reference points into the hash, where a new key starts as null, so the assignment below
    // also stores the widget. A copy that moves from place 5 to place 2 and keeps its key keeps
    // its widget and just gets new names.
    RowWidget *&widget = m_rows[m_keys.at(index)];
    if (!widget)
        widget = new RowWidget(this, m_rowsColumn);
    widget->setRow(row, index, m_store->expandedIds().contains(row.id),
                   HistoryStore::videoActionState(row, m_subs, m_judgedAt));
    return widget;
}

int HistoryView::rowHeight(int index, int width)
{
    if (!m_store || index < 0 || index >= m_keys.size())
        return 0;
    // An open row has to be measured by its own widget, since its height depends on its text;
    // collapsed rows share one height and need no widget for this.
    if (m_store->expandedIds().contains(m_visible.at(index).id)) {
        RowWidget *widget = rowWidget(index);
        // A row widget never shown counts its parts as hidden.
        if (widget->isHidden())
            widget->show();
        return widget->heightAt(width);
    }
    const int collapsed = collapsedRowHeight();
    // The shared height includes a divider that the first row lacks. The result has to agree with
    // RowWidget::heightAt, or the list would place rows at heights they do not have.
    return index > 0 ? collapsed : collapsed - RowWidget::kDivider;
}

void HistoryView::startLoad(CancelToken token)
{
    ++m_loadsStarted;
    spawn(m_store->load(std::move(token)), "HistoryView.load");
}

// Requests made while a load runs are merged: they set one flag, and the handler of loadingChanged
// starts a single new load when the running one ends.
void HistoryView::reload()
{
    if (!m_store)
        return;
    if (m_store->loading()) {
        // The answer on its way may predate what the sheet saved.
        m_reloadOwed = true;
        return;
    }
    // A fresh token, not m_appearLoad, so hiding the view does not stop this load.
    startLoad(CancelToken());
}

void HistoryView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Replacing the token without cancelling it would leave an earlier load running with nothing
    // here able to stop it.
    if (m_appearLoad)
        m_appearLoad->cancel();
    m_appearLoad = CancelToken();
    if (!m_store->loading())
        startLoad(*m_appearLoad);
}

void HistoryView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_appearLoad) {
        m_appearLoad->cancel();
        // Dropping the token leaves nothing for the destructor or the next show to cancel a second
        // time.
        m_appearLoad.reset();
    }
}

void HistoryView::openRefine(const HistoryRow &row)
{
    // Without refine services there is nothing the sheet could work with, so the click has no
    // effect.
    if (!m_refine)
        return;
    // One refine sheet is open at a time. Closing the old one runs its finished handler, which
    // releases its seed or keeps it while an adoption is still running.
    if (m_refineSheet)
        m_refineSheet->reject();
    auto seed = std::make_shared<Seed>();
    seed->store = m_store->makeReviewSeed(row);
    auto *sheet = new RefineSheet(seed->store.get(), cardFor(row), m_refine->copywriting, this,
                                  [pay = m_refine->pay] { return pay; }, m_refine->balance, m_refine->clock);
    seed->sheet = sheet;
    m_seeds.append(seed);
    // Set before the sheet opens, because the handler of stateChanged takes a hidden sheet that is
    // not the current one for a closed one.
    m_refineSheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet]() {
        // Another sheet may have become the current one, so the pointer is cleared only if it
        // still means this sheet.
        if (m_refineSheet == sheet)
            m_refineSheet = nullptr;
        sheetClosed(sheet, sheet->session().adopting());
    });
    // Covers an adoption that outlives its sheet: finished kept the seed because the session was
    // busy, and this releases it when the adoption ends. A visible, adopting or current sheet is
    // left alone.
    connect(&sheet->session(), &RefineSession::stateChanged, this, [this, sheet]() {
        if (!sheet->isVisible() && !sheet->session().adopting() && m_refineSheet != sheet)
            releaseSeed(sheet);
    });
    sheet->open();
}

// Follows the same path as openRefine, with a running save in place of an adoption. It has its own
// current sheet, so opening an editor does not close a refine sheet.
void HistoryView::openEdit(const HistoryRow &row)
{
    if (m_editSheet)
        m_editSheet->reject();
    auto seed = std::make_shared<Seed>();
    seed->store = m_store->makeReviewSeed(row);
    auto *sheet = new EditSheet(seed->store.get(), cardFor(row), this);
    seed->sheet = sheet;
    m_seeds.append(seed);
    m_editSheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet]() {
        if (m_editSheet == sheet)
            m_editSheet = nullptr;
        sheetClosed(sheet, sheet->saving());
    });
    // While the sheet is open this does nothing and finished handles the release. If the user
    // closed it during a save, the end of that save releases the seed here.
    connect(sheet, &EditSheet::saveEnded, this, [this, sheet]() {
        if (!sheet->isVisible() && m_editSheet != sheet)
            releaseSeed(sheet);
    });
    sheet->open();
}

void HistoryView::sheetClosed(QDialog *sheet, bool busy)
{
    // A save or adoption still running keeps the sheet and its seed store
    // until it ends.
    if (!busy)
        releaseSeed(sheet);
}

// Both finished and a later signal of the same sheet can lead here. The first call takes the seed
// out of the list, so a second one finds no match and neither deletes nor reloads again.
void HistoryView::releaseSeed(QDialog *sheet)
{
    for (int i = 0; i < m_seeds.size(); ++i) {
        if (m_seeds.at(i)->sheet != sheet)
            continue;
        const std::shared_ptr<Seed> seed = m_seeds.takeAt(i);
        // The store goes after the sheet that observes it.
        sheet->deleteLater();
        // The seed gives up ownership so that its own end does not delete the store at once. This
        // can run inside a signal of the sheet, which must still find its store until control
        // returns to the event loop.
        seed->store.release()->deleteLater();
        // The list is loaded again whatever the sheet's outcome, since this method is not told
        // whether anything was saved.
        reload();
        return;
    }
}

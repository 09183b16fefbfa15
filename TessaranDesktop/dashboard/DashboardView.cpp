/*
 * Draws the dashboard screen from one State value and turns clicks into signals for its owner.
 * setState() stores a new state and calls render(), which compares it with m_drawn, the state last
 * drawn, and rebuilds just the header, card row or list panels whose inputs differ. The frames
 * around these parts are built once and stay, and replacePart() swaps a fresh part into the old
 * one's layout position. The notice lives outside State, so a new state neither clears nor redraws
 * it. Clicks go through the two route methods, which emit a connected signal or show the unwired
 * notice.
 */
#include "dashboard/DashboardView.h"

#include "client/DSColor.h"
#include "dashboard/DashboardBatchPanel.h"
#include "dashboard/DashboardCards.h"
#include "dashboard/DashboardStuckPanel.h"
#include "dashboard/DashboardWidgets.h"
#include "ui/ActivityIndicator.h"
#include "ui/BareLayout.h"
#include "ui/ClearLayout.h"
#include "ui/Buttons.h"
#include "ui/NoticeBand.h"
#include "ui/PlainLabel.h"
#include "ui/RoundedBox.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <tuple>

namespace {

// Both steps are needed: a plain child widget does not paint its palette's Window colour until
// auto-fill is on. Children inherit the colour but stay see-through unless they turn filling on
// themselves.
void setBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

DashboardView::DashboardView(State state, QWidget *parent)
    : QWidget(parent)
    , m_state(std::move(state))
{
    setBackground(this, DSColor::surface());
    m_layout = bareColumn(this, 0);

    // The notice band stays between renders; only the notice shows or hides it.
    NoticeBand::Style noticeStyle;
    noticeStyle.ink = DSColor::warningDeep();
    noticeStyle.markInk = DSColor::warningDeep();
    // Both bands must exist before render() runs at the end of the constructor, since its first
    // pass puts them into m_layout and sets the text of the cut band.
    m_noticeBand = new NoticeBand(NoticeBand::Kind::warning, QStringLiteral("dash.noticeBand"), noticeStyle, this);
    m_noticeBand->setMark(QStringLiteral("ⓘ"));
    // The notice's text goes by the notice's own name.
    m_noticeBand->textLabel()->setObjectName(QStringLiteral("dash.notice"));
    LabelButton *close = Buttons::make(QStringLiteral("知道了"), dashLinkLook(DSColor::warningDeep(), 11),
                                       QStringLiteral("dash.notice.close"), m_noticeBand);
    connect(close, &QAbstractButton::clicked, this, [this]() { setNotice(std::nullopt); });
    m_noticeBand->addControl(close);
    m_noticeBand->hide();
    // Over figures counted from lists read only in part; it goes with them.
    m_cutBand = new NoticeBand(NoticeBand::Kind::warning, QStringLiteral("dash.cut"), noticeStyle, this);
    m_cutBand->setMark(QStringLiteral("…"));
    m_cutBand->hide();

    render();
}

DashboardView::~DashboardView() = default;

void DashboardView::setState(State state)
{
    // Equality covers the whole state, renewal ids included, so repeating the same state costs no
    // rebuild and leaves the controls on screen alone.
    if (m_state == state)
        return;
    m_state = std::move(state);
    render();
}

QString DashboardView::unwiredNotice(const QString &label)
{
    return QStringLiteral("「") + label + QStringLiteral("」的跳转还没接线(归汇合点接 RootView 板块切换),先不跳了");
}

// Checks for a listener first, because emitting an unconnected signal does nothing and the click
// would seem dead. A notice left by an earlier click is cleared before the emit.
void DashboardView::routeOrNotice(Request request, const QString &label)
{
    if (!wired(request)) {
        setNotice(unwiredNotice(label));
        return;
    }
    setNotice(std::nullopt);
    // The last thing done here: the owner may replace the view.
    Q_EMIT(this->*request)();
}

// Same rule as routeOrNotice(), with the account id passed on as the signal's argument. The emit
// stays last here too, so no member is touched after the slots have run.
void DashboardView::routeAccountOrNotice(AccountRequest request, quint64 id, const QString &label)
{
    if (!wired(request)) {
        setNotice(unwiredNotice(label));
        return;
    }
    setNotice(std::nullopt);
    Q_EMIT(this->*request)(id);
}

// Updates the band directly without render(). An empty optional hides the band, while an engaged
// but empty string would still show it, as visibility follows has_value() and not the text.
void DashboardView::setNotice(std::optional<QString> notice)
{
    m_notice = std::move(notice);
    m_noticeBand->setText(m_notice.value_or(QString()));
    m_noticeBand->textLabel()->setAccessibleDescription(m_notice.value_or(QString()));
    m_noticeBand->setVisible(m_notice.has_value());
}

void DashboardView::render()
{
    // Null on the first render, which makes changed() true for each part. Later it points into
    // m_drawn, so m_drawn must keep the old state until the comparisons are done.
    const State *before = m_drawn ? &*m_drawn : nullptr;
    // Each selector returns a tuple of references made by std::tie, so the values are compared in
    // place without copying lists. Anything a part's builder reads from the state must also be in
    // its selector, or the part stays stale when that value changes.
    const auto changed = [this, before](auto part) { return !before || part(*before) != part(m_state); };
    // What each part is drawn from.
    const auto header = [](const State &s) {
        return std::tie(s.phase, s.snapshot.dateText, s.snapshot.accountsText, s.snapshot.runningText);
    };
    const auto cards = [](const State &s) {
        return std::tie(s.phase, s.snapshot.reviewCard, s.snapshot.videoCard, s.snapshot.outputCard, s.tokenCard,
                        s.tokenLoading);
    };
    const auto batches = [](const State &s) {
        return std::tie(s.phase, s.snapshot.batches, s.snapshot.batchesEmptyText, s.snapshot.settle);
    };
    // renewingIds appears in this selector alone: when a renewal starts and nothing else changes,
    // the stuck panel is rebuilt while the header, cards and batches stay.
    const auto stuck = [](const State &s) {
        return std::tie(s.phase, s.snapshot.stuck, s.snapshot.stuckCountText, s.snapshot.stuckEmptyText,
                        s.renewingIds);
    };
    // Holds back painting so that half-swapped parts are not shown. A return added between here
    // and the matching call at the end would leave the view frozen.
    setUpdatesEnabled(false);
    // First render only. The bands and the main area are added without the header, which is
    // inserted above them at index 0 further down. Stretch 1 gives the main area the spare height.
    if (!m_main) {
        m_main = makeMain();
        m_layout->addWidget(m_noticeBand);
        m_layout->addWidget(m_cutBand);
        m_layout->addWidget(m_main, 1);
    }
    const std::optional<QString> &cut = m_state.snapshot.cutNotice;
    // The text is set just when it differs, because this code runs on each render, even one caused
    // by an unrelated change.
    if (m_cutBand->text() != cut.value_or(QString()))
        m_cutBand->setText(cut.value_or(QString()));
    m_cutBand->setVisible(cut.has_value());
    if (changed(header)) {
        QWidget *fresh = makeHeader();
        // The first header can't go through replacePart(): with no old part that would append it
        // below the main area with stretch 1, instead of at the top with its own height.
        if (m_header) {
            replacePart(m_header, fresh, m_layout);
        } else {
            m_header = fresh;
            m_layout->insertWidget(0, m_header);
        }
    }
    if (changed(cards))
        replacePart(m_cardRow, dashboardCards(this), m_mainColumn);
    if (changed(batches)) {
        // The offset must be read before the swap, while m_batchPanel still points at the old
        // list. On the first render the panel is null and the offset is 0.
        const int scrolled = dashListScroll(m_batchPanel);
        replacePart(m_batchPanel, dashboardBatchPanel(this), m_batchFrame);
        dashRestoreListScroll(m_batchPanel, scrolled);
    }
    if (changed(stuck)) {
        const int scrolled = dashListScroll(m_stuckPanel);
        // m_stuckMade is passed by reference, so the builder can read the old list's row count and
        // then put a new counter in its place. Rows reached by scrolling thus exist again before
        // the offset is restored.
        replacePart(m_stuckPanel, dashboardStuckPanel(this, m_stuckMade), m_stuckFrame);
        dashRestoreListScroll(m_stuckPanel, scrolled);
    }
    // Recorded after the parts are built, so the next render compares against what is really on
    // screen.
    m_drawn = m_state;
    setUpdatesEnabled(true);
}

void DashboardView::replacePart(QWidget *&part, QWidget *fresh, QBoxLayout *layout)
{
    // No old part yet: this is how the two list panels enter their frames, with stretch 1 to fill
    // them.
    if (!part) {
        part = fresh;
        layout->addWidget(fresh, 1);
        return;
    }
    // Position and stretch are read before removal, since the layout forgets both with the item.
    // The card row, for example, sits at index 0 with stretch 0 and its replacement gets the same,
    // so it stays above the columns.
    const int at = layout->indexOf(part);
    const int stretch = at >= 0 ? layout->stretch(at) : 0;
    layout->removeWidget(part);
    retireWidget(part);
    part = fresh;
    // If the old part was not in this layout, indexOf() gave -1 and the fresh one is appended with
    // stretch 0.
    layout->insertWidget(at >= 0 ? at : layout->count(), fresh, stretch);
}

QWidget *DashboardView::makeHeader()
{
    // A phase other than ready gets the loading line and the spinner. The running chip further
    // down depends on runningText alone, whatever the phase.
    const bool ready = m_state.phase == DashboardPhase::ready;
    auto *bar = new QWidget(this);
    setBackground(bar, DSColor::bar());
    bar->setFixedHeight(50);
    auto *outer = bareColumn(bar, 0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(26, 0, 26, 0);
    row->setSpacing(13);
    // Stretch 1 leaves the row 49 of the bar's 50 points, with the last one going to the hairline.
    outer->addLayout(row, 1);
    // The hairline under the bar.
    auto *hairline = new QWidget(bar);
    hairline->setFixedHeight(1);
    QColor line = DSColor::hairline();
    setBackground(hairline, line);
    outer->addWidget(hairline);

    QLabel *title = makeLabel(QStringLiteral("仪表台"), 15, QFont::Bold, DSColor::ink(), bar);
    title->setObjectName(QStringLiteral("content.dashboard"));
    row->addWidget(title);
    const QString dateLine = ready ? m_state.snapshot.dateText + QStringLiteral(" · ") + m_state.snapshot.accountsText
                                   : QStringLiteral("正在加载…");
    QLabel *date = makeLabel(dateLine, 12, QFont::Normal, DSColor::inkMuted(), bar);
    date->setObjectName(QStringLiteral("dash.date"));
    date->setAccessibleDescription(dateLine);
    row->addWidget(date);
    if (!ready) {
        auto *spinner = new ActivityIndicator(14, bar);
        spinner->setObjectName(QStringLiteral("dash.loading"));
        row->addWidget(spinner);
    }
    row->addStretch(1);
    if (m_state.snapshot.runningText) {
        auto *chip = new RoundedBox(DSColor::brandSoft(), 11, bar);
        auto *chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(13, 5, 13, 5);
        chipRow->setSpacing(7);
        // Radius 3 on a 6 by 6 box makes a round dot.
        auto *dot = new RoundedBox(DSColor::brand(), 3, chip);
        dot->setFixedSize(6, 6);
        chipRow->addWidget(dot, 0, Qt::AlignVCenter);
        QLabel *running = makeLabel(*m_state.snapshot.runningText, 12, QFont::DemiBold, DSColor::brandDeep(), chip);
        running->setObjectName(QStringLiteral("dash.running"));
        running->setAccessibleDescription(*m_state.snapshot.runningText);
        chipRow->addWidget(running);
        row->addWidget(chip, 0, Qt::AlignVCenter);
    }
    LabelButton *newBatch = Buttons::make(QStringLiteral("+ 新建文案批次"),
                                          Buttons::primary({12.5, QFont::DemiBold, 15, 7, 9}),
                                          QStringLiteral("dash.newbatch"), bar);
    connect(newBatch, &QAbstractButton::clicked, this,
            [this]() { routeOrNotice(&DashboardView::newBatchRequested, QStringLiteral("新建文案批次")); });
    row->addWidget(newBatch, 0, Qt::AlignVCenter);
    return bar;
}

// Builds the lasting frame once. It must set m_mainColumn, m_batchFrame and m_stuckFrame, which
// render() hands to replacePart() as soon as this returns.
QWidget *DashboardView::makeMain()
{
    auto *main = new QWidget(this);
    m_mainColumn = new QVBoxLayout(main);
    m_mainColumn->setContentsMargins(26, 20, 26, 20);
    m_mainColumn->setSpacing(14);
    m_cardRow = new QWidget(main); // its place; render() draws the cards
    m_mainColumn->addWidget(m_cardRow);

    // The two panel frames stay; their contents follow the state.
    const auto frame = [](const QString &identifier, QVBoxLayout **column) {
        // Made without a parent; DashColumns takes both panels as its children below.
        auto *panel = new RoundedBox(DSColor::white(), 12);
        panel->setOutline(DSColor::hairline(), 0.5);
        panel->setObjectName(identifier);
        *column = new QVBoxLayout(panel);
        (*column)->setContentsMargins(18, 16, 18, 16);
        (*column)->setSpacing(0);
        return panel;
    };
    RoundedBox *left = frame(QStringLiteral("dash.panel.batches"), &m_batchFrame);
    RoundedBox *right = frame(QStringLiteral("dash.panel.stuck"), &m_stuckFrame);
    auto *columns = new DashColumns(left, right, main);
    columns->setObjectName(QStringLiteral("dash.columns"));
    m_mainColumn->addWidget(columns, 1);
    return main;
}

const QString &DashboardView::footerText()
{
    // A function-local static, so the returned reference stays valid after the call.
    static const QString text = QStringLiteral(
        "批量前先清零这里。人设、数字人、默认参考、订阅——四项齐了的账号,批量发起时才不用逐个选。");
    return text;
}

QList<DashboardStyledRun> DashboardView::footerRuns()
{
    const QString &text = footerText();
    // The full stop is at index 8 of the current text, so left(9) takes the first sentence with
    // its stop. Without a full stop, first stays empty and no sentence is picked out.
    const qsizetype stop = text.indexOf(QStringLiteral("。"));
    std::optional<QString> first;
    if (stop >= 0)
        first = text.left(stop + 1);
    return spanText(text, {DashboardSpan{first, std::nullopt}});
}


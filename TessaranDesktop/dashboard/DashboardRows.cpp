/*
 * Builds the widgets for the dashboard's running batches, settlement line, stuck accounts and
 * loading skeleton. Each builder reads the row it is given or m_state once and returns a new
 * widget without a parent, so a changed state shows only when the content is built again. Clicks
 * go through routeOrNotice or routeAccountOrNotice with a callback taken from m_callbacks at that
 * moment and a label for the notice. The stuck list is the exception to building everything at
 * once: it adds rows while it scrolls and keeps their count in m_stuckMade for the next build.
 */
#include "dashboard/DashboardView.h"

#include "ui/ActivityIndicator.h"
#include "client/AvatarPlaceholder.h"
#include "ui/Chip.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/ElidedLabel.h"
#include "client/Graphemes.h"
#include "ui/LabelButton.h"
#include "ui/ProgressBar.h"
#include "client/ScalarSum.h"
#include "ui/WidgetPaint.h"
#include "dashboard/DashboardWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <memory>

namespace {

// Stuck rows made at once, and each time the list nears its end.
constexpr int kStuckRowsPerStep = 24;

using BatchKind = DashboardSnapshot::BatchKind;
using StuckKind = DashboardSnapshot::StuckKind;

// How one kind of batch is drawn. The ink colours both the symbol and the progress bar, and filled
// chooses between a solid brand button and an outlined one.
struct BatchLook
{
    QString symbol;
    QColor tile;
    QColor ink;
    bool filled;
    QString label; // for the unwired notice
};

// The reference kind leaves the switch and takes the return at the end, which also gives the
// function a result for a value outside the enum. With no default case, compilers that check
// switches can point out a newly added kind. The labels have to agree with the click handler in
// batchRowContent, which sends copy to the review callback and the other kinds to the board.
BatchLook batchLook(BatchKind kind)
{
    switch (kind) {
    case BatchKind::video:
        return {QStringLiteral("▶"), DSColor::brandSoft(), DSColor::brandDeep(), true, QStringLiteral("去视频工作台")};
    case BatchKind::copy:
        return {QStringLiteral("✎"), QColor(0xFD, 0xF0, 0xDC), DSColor::warningDeep(), false,
                QStringLiteral("去审核台")};
    case BatchKind::reference:
        break;
    }
    return {QStringLiteral("▤"), QColor(0xE4, 0xEF, 0xFF), QColor(0x1A, 0x73, 0xE8), false,
            QStringLiteral("去视频工作台")};
}

// The round avatar of a stuck row: a diagonal gradient seeded by the
// nickname and its first character (none for an empty nickname).
class StuckAvatar final : public QWidget
{
public:
    // The seed is taken from the nickname as it stands, the initial from the trimmed one, so
    // leading spaces never end up as a blank initial. Cutting by grapheme keeps an emoji or a
    // combined character whole.
    StuckAvatar(const QString &nickname, QWidget *parent)
        : QWidget(parent)
        , m_seed(unicodeScalarSum(0, nickname))
        , m_initial(leftGraphemes(nickname.trimmed(), 1)) // nothing for an empty name
    {
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Corner to corner across the circle.
        painter.setPen(Qt::NoPen);
        painter.setBrush(avatarPlaceholderGradient(m_seed));
        // A gradient over a smoothed circle: in bands kept on this thread.
        WidgetPaint::paintInBands(painter, rect(), [&] { painter.drawEllipse(rect()); });
        // A nickname that is empty or all spaces leaves a plain gradient circle.
        if (m_initial.isEmpty())
            return;
        QFont font = painter.font();
        // The letter scales with the fixed 28 pixel circle: 28 * 0.42 gives 11.76 points. A change
        // of the widget's size has to be made here too.
        font.setPointSizeF(28 * 0.42);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(DSColor::white());
        painter.drawText(rect(), Qt::AlignCenter, m_initial);
    }

private:
    qint64 m_seed;
    QString m_initial;
};

} // namespace

// Lays out one batch as tile, texts and either an action button or a spinner. The index serves
// only the object names, so the second row's title is "dash.batch.1.title"; the names follow the
// position in the list and not the batch's id.
QWidget *DashboardView::batchRowContent(const DashboardSnapshot::BatchRow &row, int index)
{
    const BatchLook look = batchLook(row.kind);
    const QString stem = QStringLiteral("dash.batch.") + QString::number(index);
    auto *content = new QWidget;
    auto *line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);

    auto *tile = new DashBox(look.tile, 9, content);
    tile->setFixedSize(30, 30);
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *symbol = dashLabel(look.symbol, 13, QFont::Medium, look.ink, tile);
    symbol->setAlignment(Qt::AlignCenter);
    tileLayout->addWidget(symbol);
    line->addWidget(tile, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    QLabel *title = makeElidedLabel(row.title, designFont(13, QFont::DemiBold), DSColor::ink(), content);
    title->setObjectName(stem + QStringLiteral(".title"));
    // As wide as its text where there is room, cut with "…" where there is
    // not: the chip, the state line and the action always show.
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    title->setAccessibleDescription(row.title);
    titleLine->addWidget(title);
    // A chip that is present but empty counts as none, otherwise an empty pill would be drawn
    // beside the title.
    if (row.chip && !row.chip->isEmpty()) {
        auto *chip = new Chip(*row.chip, DSColor::inkTertiary(), QColor(0xED, 0xED, 0xF0), content);
        chip->setObjectName(stem + QStringLiteral(".chip"));
        titleLine->addWidget(chip);
    }
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    QLabel *state = dashLabel(row.stateText, 11, QFont::Normal, DSColor::inkTertiary(), content);
    state->setObjectName(stem + QStringLiteral(".state"));
    state->setAccessibleDescription(row.stateText);
    // With a progress value the bar and the state text are handed together to one DashStateLine;
    // without one the text has the width to itself and may wrap to two lines. The fraction is
    // passed on as it comes, with no clamping to 0…1 here.
    if (row.progress) {
        auto *bar = new ProgressBar(4);
        bar->setFraction(*row.progress);
        bar->setColors(look.ink);
        bar->setObjectName(stem + QStringLiteral(".progress"));
        texts->addWidget(new DashStateLine(bar, state, content));
    } else {
        state->setWordWrap(true);
        state->setMaximumHeight(state->fontMetrics().lineSpacing() * 2 + 2);
        texts->addWidget(state);
    }
    line->addLayout(texts, 1);

    // A missing action title means there is nothing to click for this batch, so a spinner takes
    // the button's place and the function ends here. The code below can therefore dereference
    // actionTitle.
    if (!row.actionTitle) {
        auto *spinner = new ActivityIndicator(16, content);
        spinner->setObjectName(stem + QStringLiteral(".spinner"));
        line->addWidget(spinner, 0, Qt::AlignVCenter);
        return content;
    }
    LabelButton::Look buttonLook;
    buttonLook.pointSize = 11.5;
    buttonLook.weight = QFont::DemiBold;
    buttonLook.hPadding = 13;
    buttonLook.vPadding = 7;
    buttonLook.radius = 8;
    if (look.filled) {
        buttonLook.fill = DSColor::brand();
        buttonLook.text = DSColor::white();
    } else {
        buttonLook.fill = Qt::transparent;
        buttonLook.text = DSColor::inkSecondary();
        buttonLook.border = QColor(0, 0, 0, 38);
    }
    auto *action = new LabelButton(*row.actionTitle, buttonLook, content);
    action->setObjectName(stem + QStringLiteral(".action"));
    action->setAccessibleDescription(*row.actionTitle);
    action->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The kind is copied because the handler outlives the row reference. The callback is looked up
    // in m_callbacks at the click, so callbacks set after this row was built still take effect.
    const BatchKind kind = row.kind;
    connect(action, &QAbstractButton::clicked, this, [this, kind, label = look.label]() {
        routeOrNotice(kind == BatchKind::copy ? m_callbacks.onReview : m_callbacks.onBoard, label);
    });
    line->addWidget(action, 0, Qt::AlignVCenter);
    return content;
}

// Until the first load is done the snapshot is not consulted: a fixed loading text without an
// accent is shown in a muted colour. The detail button stays enabled in both phases, since the
// bill page doesn't depend on this figure.
QWidget *DashboardView::settleContent()
{
    const bool ready = m_state.phase == DashboardPhase::ready;
    auto *content = new QWidget;
    auto *line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(dashLabel(QStringLiteral("▤"), 14, QFont::Normal, DSColor::successDeep(), content));
    const QString text = ready ? m_state.snapshot.settle.text : QStringLiteral("今日对账:正在加载…");
    const std::optional<QString> accent = ready ? m_state.snapshot.settle.accent : std::nullopt;
    QLabel *settle = dashRunsLabel(spanText(text, {DashboardSpan{accent, DSColor::successDeep()}}), 12.5,
                                   ready ? DSColor::ink() : DSColor::inkMuted(), content);
    settle->setObjectName(QStringLiteral("dash.settle"));
    // The name carries the whole line and the description the short figure, so the value can be
    // read without taking the sentence apart.
    settle->setAccessibleName(text);
    settle->setAccessibleDescription(ready ? m_state.snapshot.settle.value : QStringLiteral("加载中"));
    settle->setWordWrap(true);
    settle->setMaximumHeight(settle->fontMetrics().lineSpacing() * 2 + 2);
    line->addWidget(settle, 1);
    line->addSpacing(8);
    LabelButton *detail = dashTextButton(QStringLiteral("看明细"), 11.5, DSColor::brand(), content);
    detail->setObjectName(QStringLiteral("dash.settle.detail"));
    connect(detail, &QAbstractButton::clicked, this,
            [this]() { routeOrNotice(m_callbacks.onBill, QStringLiteral("打开消费记录")); });
    line->addWidget(detail);
    return content;
}

// The panel has three bodies: skeleton rows while loading, a centred text when no account is
// stuck, or the scrolling list. The first two end in a stretch that keeps the footer at the
// bottom; the list takes the spare height itself through its stretch factor of 1.
QWidget *DashboardView::stuckPanelContent()
{
    const bool ready = m_state.phase == DashboardPhase::ready;
    auto *panel = new QWidget;
    QVBoxLayout *column = dashPanelColumn(panel);
    QHBoxLayout *header = dashPanelHeader(QStringLiteral("卡住的账号"), panel, column);
    if (ready) {
        QLabel *count = dashLabel(m_state.snapshot.stuckCountText, 11.5, QFont::Normal, DSColor::inkMuted(), panel);
        count->setObjectName(QStringLiteral("dash.stuck.count"));
        count->setAccessibleDescription(m_state.snapshot.stuckCountText);
        header->addWidget(count, 0, Qt::AlignBaseline);
    } else {
        header->addWidget(dashPlaceholderBar(30, 11, 4, QStringLiteral("dash.stuck.count"), panel), 0,
                          Qt::AlignVCenter);
    }

    if (!ready) {
        column->addWidget(loadingBlock(2, QStringLiteral("dash.stuck.loading")));
        column->addStretch(1);
    } else if (m_state.snapshot.stuck.isEmpty()) {
        QLabel *empty = dashLabel(m_state.snapshot.stuckEmptyText, 12, QFont::Normal, DSColor::successDeep(), panel);
        empty->setObjectName(QStringLiteral("dash.stuck.empty"));
        empty->setAccessibleDescription(m_state.snapshot.stuckEmptyText);
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(0, 26, 0, 26);
        column->addWidget(empty);
        column->addStretch(1);
    } else {
        QVBoxLayout *rows = nullptr;
        QScrollArea *scroll = dashScrollList(panel, 11, &rows);
        scroll->setObjectName(QStringLiteral("dash.stuck.list"));
        QWidget *list = scroll->widget();
        // Added before there are rows: row i is then inserted at index i, ahead of the stretch,
        // which stays last and keeps a short list at the top.
        rows->addStretch(1);
        column->addWidget(scroll, 1);
        // Rows are made a screenful at a time, the next ones as the list
        // scrolls near its end, so hundreds of accounts cost nothing upfront.
        // A list made anew (its rows changed) makes as many as the one before.
        const int before = *m_stuckMade;
        // Each list gets a counter of its own, shared by its handlers and m_stuckMade. An older
        // list that still receives scroll signals moves its own counter and not the new one. The
        // previous count has to be read before m_stuckMade is replaced, and m_stuckMade must
        // already point to a counter when this runs.
        auto made = std::make_shared<int>(0);
        m_stuckMade = made;
        // Appends up to step rows after those already made, capped at the number of stuck
        // accounts. With 60 accounts and a step of 24 the counter goes 24, 48, 60; further calls
        // find nothing left to add and cost next to nothing.
        const auto more = [this, rows, made](int step) {
            const int total = int(m_state.snapshot.stuck.size());
            const int until = std::min(total, *made + step);
            for (int i = *made; i < until; ++i)
                rows->insertWidget(i, stuckRow(m_state.snapshot.stuck.at(i), i));
            *made = until;
        };
        // A first build starts with 24 rows. If the previous list had reached 48, the new one
        // makes 48 at once, so the part already scrolled to exists again.
        more(std::max(kStuckRowsPerStep, before));
        QScrollBar *bar = scroll->verticalScrollBar();
        // Fires within 200 pixels of the end: with a maximum of 1000, from 800 on. The list is the
        // context object, so the connection ends with it and the handler can't reach its destroyed
        // layout.
        connect(bar, &QScrollBar::valueChanged, list, [bar, more](int value) {
            if (value >= bar->maximum() - 200)
                more(kStuckRowsPerStep);
        });
        // Covers the cases where the range changes but the value doesn't, such as a taller window.
        // If 24 rows don't fill the view, the maximum is 0 and the value 0 is at least -200, so
        // more rows are made; each addition that changes the range brings the next check, until
        // over 200 pixels remain below or the accounts run out.
        connect(bar, &QScrollBar::rangeChanged, list, [bar, more](int, int maximum) {
            if (bar->value() >= maximum - 200)
                more(kStuckRowsPerStep);
        });
    }
    column->addSpacing(12);
    column->addWidget(stuckFooter());
    return panel;
}

// Builds one stuck account's row: avatar, name, reason and a text button. The kind decides the
// reason's colour and the notice label, with the danger colour kept for subscriptions; the wording
// of name and reason comes ready from the snapshot.
QWidget *DashboardView::stuckRow(const DashboardSnapshot::StuckRow &row, int index)
{
    struct KindLook
    {
        QColor reason;
        AccountAction callback;
        QString label;
    };
    KindLook look;
    switch (row.kind) {
    case StuckKind::persona:
        look = {DSColor::warning(), m_callbacks.onAccounts, QStringLiteral("去借人设")};
        break;
    case StuckKind::avatar:
        look = {DSColor::warning(), m_callbacks.onAssets, QStringLiteral("去资产站")};
        break;
    case StuckKind::prefs:
        look = {DSColor::warning(), m_callbacks.onPrefs, QStringLiteral("设生成偏好")};
        break;
    case StuckKind::subscription:
        look = {DSColor::danger(), m_callbacks.onRenew, QStringLiteral("续费")};
        break;
    }
    // Only a subscription row shows a renewal under way, even if the id is in renewingIds. The
    // flag is read once here, so the row has to be built again when a renewal starts or ends.
    const bool renewing = row.kind == StuckKind::subscription && m_state.renewingIds.contains(row.id);
    const QString label = renewing ? QStringLiteral("续费中…") : row.actionTitle;
    const QString stem = QStringLiteral("dash.stuck.") + QString::number(index);

    auto *container = new QWidget;
    container->setObjectName(stem);
    auto *line = new QHBoxLayout(container);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto *avatar = new StuckAvatar(row.nickname, container);
    avatar->setObjectName(stem + QStringLiteral(".avatar"));
    line->addWidget(avatar, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel *name = dashLabel(row.nickname, 12.5, QFont::DemiBold, DSColor::ink(), container);
    name->setObjectName(stem + QStringLiteral(".name"));
    name->setAccessibleDescription(row.nickname);
    texts->addWidget(name);
    QLabel *reason = dashLabel(row.reason, 11, QFont::Normal, look.reason, container);
    reason->setObjectName(stem + QStringLiteral(".reason"));
    reason->setAccessibleDescription(row.reason);
    reason->setWordWrap(true);
    reason->setMaximumHeight(reason->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(reason);
    line->addLayout(texts, 1);
    LabelButton *action = dashTextButton(label, 11.5, renewing ? DSColor::inkFaint() : DSColor::brand(), container);
    action->setObjectName(stem + QStringLiteral(".action"));
    action->setAccessibleDescription(label);
    // Disabled while a renewal runs, so that a second click can't ask for another one for the same
    // account.
    action->setEnabled(!renewing);
    const quint64 id = row.id;
    // The id, kind and notice are captured by value because the row reference ends with this call.
    // The callback is chosen from m_callbacks at the click; a kind other than the first three
    // falls to the renewal callback.
    connect(action, &QAbstractButton::clicked, this, [this, kind = row.kind, id, notice = look.label]() {
        const AccountAction &callback = kind == StuckKind::persona  ? m_callbacks.onAccounts
                                        : kind == StuckKind::avatar ? m_callbacks.onAssets
                                        : kind == StuckKind::prefs  ? m_callbacks.onPrefs
                                                                    : m_callbacks.onRenew;
        routeAccountOrNotice(callback, id, notice);
    });
    line->addWidget(action, 0, Qt::AlignVCenter);
    return container;
}

// One static string serves both the drawn footer and its accessible description, so the two can't
// drift apart. The reference stays valid until the program shuts down.
const QString &DashboardView::footerText()
{
    static const QString text = QStringLiteral(
        "批量前先清零这里。人设、数字人、默认参考、订阅——四项齐了的账号,批量发起时才不用逐个选。");
    return text;
}

// Marks the first sentence, including its full stop, as a span without a colour of its own. The
// stop is at index 8 here, so the first 9 characters are taken. A text without "。" would leave the
// span empty instead of marking a wrong part.
QList<DashboardStyledRun> DashboardView::footerRuns()
{
    const QString &text = footerText();
    const qsizetype stop = text.indexOf(QStringLiteral("。"));
    std::optional<QString> first;
    if (stop >= 0)
        first = text.left(stop + 1);
    return spanText(text, {DashboardSpan{first, std::nullopt}});
}

QWidget *DashboardView::stuckFooter()
{
    auto *band = new DashBox(DSColor::brandTint(), 11);
    band->setObjectName(QStringLiteral("dash.footer"));
    band->setAccessibleDescription(footerText());
    auto *layout = new QVBoxLayout(band);
    layout->setContentsMargins(13, 11, 13, 11);
    QLabel *text = dashRunsLabel(footerRuns(), 12, DSColor::brandDeep(), band);
    text->setWordWrap(true);
    layout->addWidget(text);
    return band;
}

// Makes count skeleton rows and a loading caption below them; a count of 0 leaves just the
// caption. The caption itself takes the identifier, while the rows get ".skeleton.0",
// ".skeleton.1" and so on appended to it.
QWidget *DashboardView::loadingBlock(int count, const QString &identifier)
{
    // Bar widths repeat every three rows so that the skeleton looks like uneven text: row 0 has
    // 104 and 156, row 1 has 88 and 132, and row 3 is back at 104 and 156. Both arrays must keep
    // at least three entries for the i % 3 index.
    static const int firstWidths[] = {104, 88, 120};
    static const int secondWidths[] = {156, 132, 178};
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    for (int i = 0; i < count; ++i) {
        auto *row = new DashBox(QColor(0xF7, 0xF7, 0xF9), 11, block);
        row->setObjectName(identifier + QStringLiteral(".skeleton.") + QString::number(i));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(14, 12, 14, 12);
        line->setSpacing(12);
        auto *tile = new DashBox(QColor(0xED, 0xED, 0xF0), 9, row);
        tile->setFixedSize(30, 30);
        line->addWidget(tile);
        auto *bars = new QVBoxLayout;
        bars->setSpacing(7);
        auto *first = new DashBox(QColor(0xED, 0xED, 0xF0), 4, row);
        first->setFixedSize(firstWidths[i % 3], 11);
        auto *second = new DashBox(QColor(0xED, 0xED, 0xF0), 4, row);
        second->setFixedSize(secondWidths[i % 3], 9);
        bars->addWidget(first);
        bars->addWidget(second);
        line->addLayout(bars);
        line->addStretch(1);
        column->addWidget(row);
    }
    QLabel *caption = dashLabel(QStringLiteral("正在加载…"), 11, QFont::Normal, DSColor::inkMuted(), block);
    caption->setObjectName(identifier);
    caption->setAccessibleDescription(QStringLiteral("正在加载…"));
    caption->setAlignment(Qt::AlignCenter);
    caption->setContentsMargins(0, 4, 0, 0);
    column->addWidget(caption);
    return block;
}

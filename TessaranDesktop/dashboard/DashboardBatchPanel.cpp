/*
 * Builds a fresh widget tree from the view's current state. Phase and snapshot are read once
 * during the build, and nothing here updates a widget afterwards. Clicks go back to the view
 * through routeOrNotice, which receives a signal to raise and a label for the notice. Row widgets
 * get object names made from the row's index, so those names follow position and not the batch's
 * id.
 */
#include "dashboard/DashboardBatchPanel.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "dashboard/DashboardView.h"
#include "dashboard/DashboardWidgets.h"
#include "ui/ActivityIndicator.h"
#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "ui/Chip.h"
#include "ui/ElidedLabel.h"
#include "ui/PlainLabel.h"
#include "ui/ProgressBar.h"
#include "ui/RoundedBox.h"
#include "ui/WrappedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using BatchKind = DashboardSnapshot::BatchKind;

// What a row's kind decides about its appearance; filled picks the primary button style over the
// outlined one.
struct BatchLook
{
    QString symbol;
    QColor tile;
    QColor ink;
    bool filled;
    QString label; // for the unwired notice
};

BatchLook batchLook(BatchKind kind)
{
    switch (kind) {
    case BatchKind::video:
        return {QStringLiteral("▶"), DSColor::brandSoft(), DSColor::brandDeep(), true, QStringLiteral("去视频工作台")};
    case BatchKind::copy:
        return {QStringLiteral("✎"), DSColor::copyBatchTile(), DSColor::warningDeep(), false,
                QStringLiteral("去审核台")};
    // Reference leaves the switch for the return below, which also gives the function a result for
    // a value outside the enumerators.
    case BatchKind::reference:
        break;
    }
    return {QStringLiteral("▤"), DSColor::infoTint(), DSColor::referenceBatchInk(), false,
            QStringLiteral("去视频工作台")};
}

QWidget *batchRowContent(DashboardView *view, const DashboardSnapshot::BatchRow &row, int index)
{
    const BatchLook look = batchLook(row.kind);
    // The index only feeds object names, for example "dash.batch.2.title" for the third row.
    const QString stem = QStringLiteral("dash.batch.") + QString::number(index);
    // Created without a parent; the caller's layout takes it over when the row is added.
    auto *content = new QWidget;
    auto *line = bareRow(content, 12);

    auto *tile = new RoundedBox(look.tile, 9, content);
    tile->setFixedSize(30, 30);
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *symbol = makeLabel(look.symbol, 13, QFont::Medium, look.ink, tile);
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
    // An absent chip and an empty one are treated alike, so no blank pill appears.
    if (row.chip && !row.chip->isEmpty()) {
        auto *chip = new Chip(*row.chip, DSColor::inkTertiary(), DSColor::well(), content);
        chip->setObjectName(stem + QStringLiteral(".chip"));
        titleLine->addWidget(chip);
    }
    // Takes up the spare width, which keeps the chip right beside the title.
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    QLabel *state = makeWrappedLabel(row.stateText, 11, QFont::Normal, DSColor::inkTertiary(), content, stem + QStringLiteral(".state"));
    state->setAccessibleDescription(row.stateText);
    // With a progress value the bar and the label go into one shared line widget; without one the
    // label stands alone and is held to two lines.
    if (row.progress) {
        auto *bar = new ProgressBar(4);
        bar->setFraction(*row.progress);
        bar->setColors(look.ink);
        bar->setObjectName(stem + QStringLiteral(".progress"));
        texts->addWidget(new DashStateLine(bar, state, content));
    } else {
        // Two text lines plus 2 pixels of slack: a line spacing of 15 gives a limit of 32.
        state->setMaximumHeight(state->fontMetrics().lineSpacing() * 2 + 2);
        texts->addWidget(state);
    }
    line->addLayout(texts, 1);

    // A row without an action title gets a spinner where the button would be, and nothing to
    // click. Rows made by referenceBatchRow are of this sort, since it sets no action title.
    if (!row.actionTitle) {
        auto *spinner = new ActivityIndicator(16, content);
        spinner->setObjectName(stem + QStringLiteral(".spinner"));
        line->addWidget(spinner, 0, Qt::AlignVCenter);
        return content;
    }
    const Buttons::Size size{11.5, QFont::DemiBold, 13, 7, 8};
    LabelButton::Look buttonLook = look.filled ? Buttons::primary(size) : Buttons::outlined(size);
    if (!look.filled)
        buttonLook.border = DSColor::strokeStrong();
    LabelButton *action = Buttons::make(*row.actionTitle, buttonLook, stem + QStringLiteral(".action"), content);
    action->setAccessibleDescription(*row.actionTitle);
    const BatchKind kind = row.kind;
    // The click comes after this function has returned, so kind and label are captured by value
    // instead of referring to row or look. Passing view as the context object ends the connection
    // when the view is destroyed. Copy batches raise reviewRequested; the other kinds raise
    // boardRequested.
    QObject::connect(action, &QAbstractButton::clicked, view, [view, kind, label = look.label]() {
        view->routeOrNotice(kind == BatchKind::copy ? &DashboardView::reviewRequested : &DashboardView::boardRequested, label);
    });
    line->addWidget(action, 0, Qt::AlignVCenter);
    return content;
}

QWidget *settleContent(DashboardView *view)
{
    const DashboardViewState &state = view->state();
    // The snapshot's settlement fields are read only in the ready phase; otherwise fixed loading
    // texts and muted ink stand in. The detail button is built and connected in both cases.
    const bool ready = state.phase == DashboardPhase::ready;
    auto *content = new QWidget;
    auto *line = bareRow(content, 10);
    line->addWidget(makeLabel(QStringLiteral("▤"), 14, QFont::Normal, DSColor::successDeep(), content));
    const QString text = ready ? state.snapshot.settle.text : QStringLiteral("今日对账:正在加载…");
    const std::optional<QString> accent = ready ? state.snapshot.settle.accent : std::nullopt;
    QLabel *settle = dashRunsLabel(dashboardSpanText(text, {DashboardSpan{accent, DSColor::successDeep()}}), 12.5,
                                   ready ? DSColor::ink() : DSColor::inkMuted(), content);
    settle->setObjectName(QStringLiteral("dash.settle"));
    settle->setAccessibleName(text);
    settle->setAccessibleDescription(ready ? state.snapshot.settle.value : QStringLiteral("加载中"));
    // The same two-line limit as the state text of a batch row.
    settle->setMaximumHeight(settle->fontMetrics().lineSpacing() * 2 + 2);
    line->addWidget(settle, 1);
    line->addSpacing(8);
    LabelButton *detail = Buttons::make(QStringLiteral("看明细"), dashLinkLook(DSColor::brand(), 11.5),
                                        QStringLiteral("dash.settle.detail"), content);
    QObject::connect(detail, &QAbstractButton::clicked, view,
                     [view]() { view->routeOrNotice(&DashboardView::billRequested, QStringLiteral("打开消费记录")); });
    line->addWidget(detail);
    return content;
}

} // namespace

QWidget *dashboardBatchPanel(DashboardView *view)
{
    const DashboardViewState &state = view->state();
    const bool ready = state.phase == DashboardPhase::ready;
    // Returned without a parent, so the caller has to place it in a layout or own it.
    auto *panel = new QWidget;
    QVBoxLayout *column = dashPanelColumn(panel);
    QHBoxLayout *header = dashPanelHeader(QStringLiteral("进行中的批次"), panel, column);
    const QString hintText = QStringLiteral("跑不完的自动排队 · 不用守着");
    QLabel *hint = makeLabel(hintText, 11.5, QFont::Normal, DSColor::inkMuted(), panel);
    hint->setObjectName(QStringLiteral("dash.batch.hint"));
    hint->setAccessibleDescription(hintText);
    header->addWidget(hint, 0, Qt::AlignBaseline);

    // The phase is tested before the list, so the empty text appears only once data is in and not
    // while it is still loading.
    if (!ready) {
        column->addWidget(dashLoadingBlock(2, QStringLiteral("dash.batch.loading")));
    } else if (state.snapshot.batches.isEmpty()) {
        column->addWidget(
            dashEmptyText(state.snapshot.batchesEmptyText, DSColor::inkMuted(), QStringLiteral("dash.batch.empty"), panel));
    } else {
        // Filled in by dashScrollList through the pointer argument, so that call has to come
        // before a row is added.
        QVBoxLayout *rows = nullptr;
        QScrollArea *scroll = dashScrollList(panel, 9, &rows);
        scroll->setObjectName(QStringLiteral("dash.batch.list"));
        for (int i = 0; i < state.snapshot.batches.size(); ++i) {
            auto *container = new RoundedBox(DSColor::field(), 11);
            container->setObjectName(QStringLiteral("dash.batch.") + QString::number(i));
            auto *inner = new QHBoxLayout(container);
            inner->setContentsMargins(14, 12, 14, 12);
            inner->setSpacing(12);
            inner->addWidget(batchRowContent(view, state.snapshot.batches.at(i), i));
            rows->addWidget(container);
        }
        // Keeps a short list at the top instead of spreading its rows over the full height.
        rows->addStretch(1);
        column->addWidget(scroll, 1);
    }
    // When rows are shown the scroll area takes the spare height and this stretch is 0. In the
    // loading and empty cases a stretch of 1 pushes the settlement bar to the bottom.
    column->addStretch(ready && !state.snapshot.batches.isEmpty() ? 0 : 1);
    column->addSpacing(12);

    auto *settle = new RoundedBox(DSColor::successWash(), 11, panel);
    settle->setOutline(DSColor::settleLine());
    settle->setObjectName(QStringLiteral("dash.settle.bar"));
    auto *settleRow = new QHBoxLayout(settle);
    settleRow->setContentsMargins(14, 11, 14, 11);
    settleRow->setSpacing(10);
    settleRow->addWidget(settleContent(view));
    column->addWidget(settle);
    return panel;
}

/*
 * Shows the current renewal run as one of two cards, a running card and a result card, both built
 * once in the constructor. Store signals lead to refresh(), which copies the run and then hides
 * the panel, fills the running card through renderRunning() or hands the run to RenewResultsView.
 * Clicks go the other way: they ask the engine to fold or stop the run, or clear the finished run
 * in the store, and change no widget themselves. The store is held by a QPointer and checked
 * before each use, so a panel that outlives it shows nothing.
 */
#include "accounts/RenewProgressLayer.h"

#include "accounts/AccountsStore.h"
#include "accounts/RenewResultsView.h"
#include "accounts/RenewalEngine.h"
#include "ui/BareLayout.h"
#include "ui/CapsuleLabel.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/ElidedLabel.h"
#include "ui/ProgressBar.h"
#include "ui/RoundCloseButton.h"
#include "ui/RoundedBox.h"
#include "ui/PlainLabel.h"
#include "ui/WidgetPaint.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The first four fields are in the order RenewMark::set() takes them. rowLook() fills the struct
// with plain braces, so reordering the fields means reordering every return there.
struct RowLook
{
    RenewMark::Shape shape;
    QColor markColor;
    int side;
    qreal lineWidth;
    QColor captionColor;
};

// Maps a state to its mark and caption colour. The sides and line widths differ by shape: arc and
// check use a 2 wide line, circles 1.5.
RowLook rowLook(RenewItemState state)
{
    switch (state) {
    case RenewItemState::running: return {RenewMark::Shape::arc, DSColor::brand(), 11, 2, DSColor::brandDeep()};
    case RenewItemState::ok: return {RenewMark::Shape::check, DSColor::successDeep(), 12, 2, DSColor::successDeep()};
    case RenewItemState::failed: return {RenewMark::Shape::circle, DSColor::danger(), 11, 1.5, DSColor::danger()};
    case RenewItemState::unknown: return {RenewMark::Shape::circle, DSColor::warning(), 11, 1.5, DSColor::warningDeep()};
    // Both states leave the switch for the faint circle below. With no default label, a compiler
    // can warn when a new state is added without a look.
    case RenewItemState::notSent:
    case RenewItemState::queued: break;
    }
    return {RenewMark::Shape::circle, DSColor::inkFaint(), 11, 1.5, DSColor::inkFaint()};
}

} // namespace

// ---- progress bar ----

// ---- running row ----

RenewRunningRow::RenewRunningRow(const RenewRunItem &item, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = bareRow(this, 8);
    // A neutral look to start with; setItem() at the end of the constructor replaces it with the
    // look of the item's state.
    m_mark = new RenewMark(RenewMark::Shape::circle, DSColor::inkFaint(), 11, 1.5, this);
    m_name = makeElidedLabel(QString(), designFont(11), DSColor::ink(), this);
    m_name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_caption = makeElidedLabel(QString(), designFont(10.5, QFont::DemiBold), DSColor::inkFaint(), this);
    // The name gives way first.
    m_caption->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_badge = renewReplayedBadge(this);
    layout->addWidget(m_mark, 0, Qt::AlignVCenter);
    layout->addWidget(m_name, 1);
    layout->addSpacing(6);
    layout->addWidget(m_caption, 0);
    layout->addWidget(m_badge, 0, Qt::AlignVCenter);
    // Must stay last: setItem() writes to the mark, both labels and the badge, so all four have to
    // exist.
    setItem(item);
}

// Also supplies the second half of the row's accessible name, so what is shown and what is read
// out stay the same.
QString RenewRunningRow::caption(const RenewRunItem &item)
{
    switch (item.state) {
    case RenewItemState::running: return QStringLiteral("续费中…");
    case RenewItemState::ok:
        // The end day can be absent or present but empty; in both cases the short caption is used,
        // so no dangling "到期" appears.
        if (item.expiresAt && !item.expiresAt->isEmpty())
            return QStringLiteral("已续 · 到期 ") + *item.expiresAt;
        return QStringLiteral("已续");
    case RenewItemState::failed: return QStringLiteral("失败");
    case RenewItemState::unknown: return QStringLiteral("结果未知");
    case RenewItemState::notSent: return QStringLiteral("未处理");
    case RenewItemState::queued: return QStringLiteral("排队中");
    }
    return QString();
}

// Returns the whole caption even when the label shows it elided.
QString RenewRunningRow::captionText() const
{
    return m_caption->fullText();
}

// Serves the first fill and every later update. Each property that depends on the item is written
// again, so a row going from running to failed keeps nothing of its old look.
void RenewRunningRow::setItem(const RenewRunItem &item)
{
    setObjectName(QStringLiteral("accounts.renewRunning.row.") + QString::number(item.id));
    const RowLook look = rowLook(item.state);
    m_mark->set(look.shape, look.markColor, look.side, look.lineWidth);
    m_name->setFullText(item.name);
    m_caption->setFullText(caption(item));
    setTextColor(m_caption, look.captionColor);
    m_badge->setVisible(item.replayed);
    setAccessibleName(item.name + QStringLiteral(" · ") + caption(item));
}

// ---- the layer ----

RenewProgressLayer::RenewProgressLayer(AccountsStore &store, QWidget *parent)
    : DimmedOverlay(parent)
    , m_store(&store)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // Running card.
    auto *running = new OverlayCard(QStringLiteral("accounts.renewRunning"), 400, 0.24, this);
    m_running = running;
    auto *layout = new QVBoxLayout(running);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 8);
    header->setSpacing(0);
    QLabel *step = RenewUi::label(QString(), 10, QFont::Bold, DSColor::inkFaint(), false, running);
    // QWidget::font() gives no way to change the font in place, so a copy is altered and set back.
    QFont stepFont = step->font();
    stepFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    step->setFont(stepFont);
    // The first argument of RenewUi::label() is the object name, left empty here, so the text is
    // set separately.
    step->setText(QStringLiteral("② 进行中"));
    // The fold button: the round close button, 20 points, "收起"; Escape folds.
    QAbstractButton *fold = roundCloseButton(QStringLiteral("accounts.renewRunning.collapse"), running);
    fold->setFixedSize(20, 20);
    fold->setAccessibleName(QStringLiteral("收起"));
    // Buttons on the result card take Escape too. Qt does not trigger the shortcut of a hidden
    // widget, so the key goes to the card that is showing.
    fold->setShortcut(QKeySequence(Qt::Key_Escape));
    header->addWidget(step);
    header->addStretch(1);
    header->addWidget(fold);
    layout->addLayout(header);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(9);
    titleRow->addWidget(new RenewMark(RenewMark::Shape::arc, DSColor::brand(), 15, 2, running), 0, Qt::AlignVCenter);
    m_title = RenewUi::label(QStringLiteral("accounts.renewRunning.title"), 13.5, QFont::Bold, DSColor::ink(), false,
                             running);
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    m_stop = new RenewActionButton(QStringLiteral("停止后续"), RenewButtonTone::outline,
                                   QStringLiteral("accounts.renewRunning.stop"), running);
    titleRow->addWidget(m_stop, 0, Qt::AlignVCenter);
    layout->addLayout(titleRow);

    layout->addSpacing(10);
    // The settled share of the run.
    m_bar = new ProgressBar(4, running);
    m_bar->setColors(DSColor::brand(), DSColor::hairline());
    layout->addWidget(m_bar);

    layout->addSpacing(11);
    // The width is the card's 400 less its 18 margins on both sides, which gives 364. Change it
    // together with the card width or the margins above.
    m_list = new RenewScrollList(400 - 36, 232, 6, running);
    layout->addWidget(m_list);
    // One row stands for all queued accounts. It is built once and placed again on each render,
    // unlike the account rows, which come and go.
    m_queued = new QWidget(m_list->content());
    m_queued->setObjectName(QStringLiteral("accounts.renewRunning.queued"));
    auto *queuedLayout = bareRow(m_queued, 8);
    queuedLayout->addWidget(new RenewMark(RenewMark::Shape::circle, DSColor::inkFaint(), 11, 1.5, m_queued), 0,
                            Qt::AlignVCenter);
    m_queuedCaption = makeElidedLabel(QString(), designFont(11), DSColor::inkTertiary(), m_queued);
    m_queuedCaption->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    queuedLayout->addWidget(m_queuedCaption, 1);
    queuedLayout->addSpacing(6);
    auto *queuedState = makeElidedLabel(QStringLiteral("排队中"), designFont(10.5), DSColor::inkFaint(), m_queued);
    queuedLayout->addWidget(queuedState);
    // The effect dims the row with all its children at once, so the labels keep their normal
    // colours. The widget takes ownership of it.
    auto *dim = new QGraphicsOpacityEffect(m_queued);
    dim->setOpacity(DSColor::Opacity::setAside);
    m_queued->setGraphicsEffect(dim);

    layout->addSpacing(12);
    QLabel *hint = RenewUi::label(QStringLiteral("accounts.renewRunning.hint"), 10.5, QFont::Normal, DSColor::inkMuted(),
                                  true, running);
    // Kept because refresh() also uses this text as the dialog's description while the run is
    // going.
    m_hint = hint;
    hint->setText(QStringLiteral(
        "个别号失败不影响后面的号，会继续跑完；词元不足会停下，先充值再继续 · ✕ 收起面板不打断任务，可从通知回看结果 · "
        "「停止后续」只拦还没提交的号，已提交的等结果 · 超时的号记「结果未知」，给刷新结果"));
    auto *hintBox = new RoundedBox(DSColor::surface(), 9, running);
    auto *hintColumn = new QVBoxLayout(hintBox);
    hintColumn->setContentsMargins(11, 11, 11, 11);
    // The hint was created as a child of the card; adding it to this layout moves it under the
    // box.
    hintColumn->addWidget(hint);
    layout->addWidget(hintBox);

    // Result card.
    auto *result = new OverlayCard(QStringLiteral("accounts.renewResult"), 430, 0.24, this);
    m_result = result;
    auto *resultLayout = new QVBoxLayout(result);
    resultLayout->setContentsMargins(18, 18, 18, 18);
    resultLayout->setSpacing(0);
    m_results = new RenewResultsView(store, result);
    resultLayout->addWidget(m_results);

    outer->addWidget(running, 0, Qt::AlignCenter);
    outer->addWidget(result, 0, Qt::AlignCenter);

    connect(fold, &QAbstractButton::clicked, this, [this] {
        if (m_store)
            RenewalEngine::of(*m_store).collapseRun();
    });
    // Only asks for the stop. The button is greyed later, when a refresh finds stopRequested set
    // on the run.
    connect(m_stop, &QAbstractButton::clicked, this, [this] {
        if (m_store)
            RenewalEngine::of(*m_store).requestStop();
    });
    connect(&store, &AccountsStore::renewRunChanged, this, &RenewProgressLayer::refresh);
    // The resume counts follow the selection.
    connect(&store, &AccountsStore::selectionChanged, this, &RenewProgressLayer::refresh);
    // A run may already be in the store when the panel is created, and no signal would announce
    // it.
    refresh();
}

void RenewProgressLayer::refresh()
{
    // A missing store counts as no run. The copy stays the same throughout this call, whatever
    // happens to the store's own run.
    const std::optional<RenewRun> run = m_store ? m_store->renewRun() : std::nullopt;
    if (!run || run->collapsed) {
        setPresent(false);
        return;
    }
    // The card is read as the dialog's question; one card taking the
    // other's place is announced and takes the focus onto its safe choice.
    if (run->finished) {
        // setRun() comes first because it works out the question, the warning and the safe choice
        // read in the next lines. These are set before showCard(), so they are in place when the
        // card appears.
        m_results->setRun(*run);
        setQuestion(m_results->question(), m_results->warning());
        setDefaultButton(m_results->safeChoice());
        showCard(m_result);
    } else {
        renderRunning(*run);
        setQuestion(run->progressTitle(), m_hint->text());
        // The focus starts on 收起, the first control.
        setDefaultButton(nullptr);
        showCard(m_running);
    }
    setPresent(true);
}

// Updates the running card and matches its rows to the run by account id, reusing the rows that
// are already there.
void RenewProgressLayer::renderRunning(const RenewRun &run)
{
    m_title->setText(run.progressTitle());
    m_title->setAccessibleName(run.progressTitle());
    m_stop->setEnabled(!run.stopRequested);
    // An empty run gives 0 instead of dividing by zero. The casts keep the fraction: 3 settled of
    // 8 gives 0.375, where integer division would give 0.
    m_bar->setFraction(run.items.isEmpty() ? 0.0 : double(run.doneCount()) / double(run.items.size()));

    QHash<quint64, RenewRunningRow *> kept;
    QList<QWidget *> ordered;
    for (const RenewRunItem &item : run.items) {
        // Queued accounts get no row of their own; the summary row below speaks for them.
        if (item.state == RenewItemState::queued)
            continue;
        // take() removes the row from m_rows, so whatever is left after the loop belongs to
        // accounts that no longer need a row. This relies on ids being unique within a run.
        RenewRunningRow *row = m_rows.take(item.id);
        if (row)
            row->setItem(item);
        else
            row = new RenewRunningRow(item, m_list->content());
        kept.insert(item.id, row);
        ordered.append(row);
    }
    // deleteLater() waits for the event loop, so the row is hidden first and does not linger on
    // screen.
    for (RenewRunningRow *gone : std::as_const(m_rows)) {
        gone->hide();
        gone->deleteLater();
    }
    m_rows = kept;
    const QString queued = run.queuedCaption();
    const bool hasQueued = !run.queuedItems().isEmpty();
    m_queuedCaption->setFullText(queued);
    m_queued->setAccessibleName(queued);
    // Appended last, so the summary stands below the account rows. With nothing queued it is left
    // out of the list and hidden, but not deleted.
    if (hasQueued)
        ordered.append(m_queued);
    m_queued->setVisible(hasQueued);
    m_list->setRows(ordered);
}

// A click beside the card dismisses it according to the run's state: a finished run is cleared,
// while one still going is only folded, so its work continues.
void RenewProgressLayer::backdropClicked()
{
    if (!m_store || !m_store->renewRun())
        return;
    if (m_store->renewRun()->finished)
        closeRenewRun(*m_store);
    else
        RenewalEngine::of(*m_store).collapseRun();
}

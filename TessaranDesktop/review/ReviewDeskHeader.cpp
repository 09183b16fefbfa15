/*
 * Builds one row of title, count chips, progress and buttons, then fills it from the review store
 * and the batch store whenever refresh() runs. The small methods work out what refresh() shows:
 * the mode picks the title, the title backs the help text, and the recorded width decides whether
 * failures show inline. An event filter on the header itself records that width and refreshes when
 * it changes. The all-pending and pick-first buttons emit signals, while the pending-only one
 * changes the store directly.
 */
#include "review/ReviewDeskHeader.h"

#include "ui/ActivityIndicator.h"
#include "ui/BareLayout.h"
#include "ui/Chip.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "copywriting/CopyBatchStore.h"
#include "review/ReviewDeskLooks.h"
#include "review/ReviewGroupFrame.h"
#include "review/ReviewJobShapes.h"
#include "review/ReviewStore.h"
#include "review/ReviewTitle.h"
#include "review/ReviewWidgets.h"
#include "ui/Buttons.h"
#include "ui/PlainLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

using namespace ReviewWidgets;
using ReviewDeskLooks::outlinedLook;

namespace {

const QString kEmptyTitle = QStringLiteral("待审文案");
const QString kAllPendingTitle = QStringLiteral("全部待选 · 所有账号");

} // namespace

// Lays out the row with empty texts; the title, counts and toggling buttons get theirs from
// refresh(). The order of the calls here is the order from left to right.
ReviewDeskHeader::ReviewDeskHeader(ReviewStore *store, CopyBatchStore *batch, ReviewJobShapes *shapes, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_batch(batch)
    , m_shapes(shapes)
{
    setObjectName(QStringLiteral("review.header"));
    setFixedHeight(50);
    ReviewDeskLooks::fillBackground(this, DSColor::bar());
    // Without this eventFilter() would never see the header's own resizes, and m_width would stay
    // 0.
    installEventFilter(this);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(24, 0, 24, 0);
    m_row->setSpacing(11);
    m_title = makeLabel(QString(), 15, QFont::Bold, DSColor::ink(), this, QStringLiteral("review.header.title"));
    // Texts of the header give way before the window does.
    m_title->setMinimumWidth(40);
    m_row->addWidget(m_title);
    replaceChip(m_row, m_pendingChip, QString(), DSColor::warning(), DSColor::warningTint(),
                QStringLiteral("review.header.pending"));
    replaceChip(m_row, m_confirmedChip, QString(), DSColor::successDeep(), DSColor::successTint(),
                QStringLiteral("review.header.confirmed"));
    replaceChip(m_row, m_historyChip, QString(), DSColor::inkMuted(), DSColor::hairline(),
                QStringLiteral("review.header.history"));
    m_recoveringSpinner = new ActivityIndicator(12, this);
    m_recoveringSpinner->setObjectName(QStringLiteral("review.header.recovering"));
    m_row->addWidget(m_recoveringSpinner);
    m_generating = new QWidget(this);
    m_generating->setObjectName(QStringLiteral("review.generating"));
    auto *generatingRow = bareRow(m_generating, 5);
    generatingRow->addWidget(new ActivityIndicator(12, m_generating));
    m_generatingText = makeLabel(QString(), 11, QFont::Normal, DSColor::inkTertiary(), m_generating,
                                 QStringLiteral("review.generating.text"));
    m_generatingText->setMinimumWidth(40);
    generatingRow->addWidget(m_generatingText);
    m_row->addWidget(m_generating);
    // The stretch pushes the buttons to the right edge; when it has shrunk to nothing, the fixed 8
    // points still part them from the progress text.
    m_row->addStretch(1);
    m_row->addSpacing(8);

    m_allPending = Buttons::make(QString(), outlinedLook(QFont::DemiBold, 15, 6), QStringLiteral("review.header.allpending"),
                                 this);
    connect(m_allPending, &QAbstractButton::clicked, this, &ReviewDeskHeader::allPendingAsked);
    m_row->addWidget(m_allPending);
    m_onlyPending = Buttons::make(QString(), outlinedLook(QFont::Normal, 11, 6), QStringLiteral("review.filter.pending"), this);
    // Flips the store's filter and leaves the button alone; its text and look follow at the next
    // refresh().
    connect(m_onlyPending, &QAbstractButton::clicked, this, [this]() { m_store->setOnlyPending(!m_store->onlyPending()); });
    m_row->addWidget(m_onlyPending);
    auto *pickFirst = Buttons::make(QStringLiteral("各号先选第 1 条"), outlinedLook(QFont::Normal, 12, 6),
                                    QStringLiteral("review.pickfirst"), this);
    connect(pickFirst, &QAbstractButton::clicked, this, &ReviewDeskHeader::pickFirstAsked);
    m_row->addWidget(pickFirst);
}

bool ReviewDeskHeader::allPendingMode() const
{
    // Without jobs there is no batch to show, so the mode holds even when the store is not viewing
    // all pending copies.
    return m_store->viewingAllPending() || m_batch->jobs().isEmpty();
}

QString ReviewDeskHeader::title() const
{
    // Past this check the batch has at least one job, so the shapes are never asked for the title
    // of an empty list.
    if (!allPendingMode())
        return m_shapes->of(m_batch->jobs()).title;
    return m_store->groups().isEmpty() ? kEmptyTitle : kAllPendingTitle;
}

QString ReviewDeskHeader::help() const
{
    if (allPendingMode())
        return title();
    // A batch whose shape has no sources falls back to its title, so the tooltip then repeats the
    // label.
    return m_shapes->of(m_batch->jobs()).sources.value_or(title());
}

bool ReviewDeskHeader::showsFailuresInline() const
{
    // Compares the width last recorded by eventFilter(), not the live one. With one failure, 964
    // gives false and 965 true; with none, any width gives true.
    return m_width >= kInlineFailuresWidth || m_batch->failedCount() < 1;
}

QString ReviewDeskHeader::generatingFullText() const
{
    return ReviewTitle::generatingText(m_batch->doneCount(), int(m_batch->jobs().size()))
        + ReviewTitle::failedSuffix(m_batch->failedCount());
}

void ReviewDeskHeader::refresh()
{
    m_title->setText(title());
    m_title->setToolTip(help());
    // Loaded history matters to the pending chip in the all-pending mode alone; a batch's own
    // count is never marked as paged.
    const bool paged = allPendingMode() && m_store->historyLoaded() >= 1;
    replaceChip(m_row, m_pendingChip, ReviewTitle::pendingChipText(m_store->pendingCount(), paged),
                DSColor::warning(), DSColor::warningTint(), QStringLiteral("review.header.pending"));
    replaceChip(m_row, m_confirmedChip, QStringLiteral("已确定 ") + QString::number(m_store->confirmedCount()),
                DSColor::successDeep(), DSColor::successTint(), QStringLiteral("review.header.confirmed"));
    replaceChip(m_row, m_historyChip, QStringLiteral("已存历史 ") + QString::number(m_store->storedToHistoryCount()),
                DSColor::inkMuted(), DSColor::hairline(), QStringLiteral("review.header.history"));
    const bool recovering = m_store->recovering();
    m_recoveringSpinner->setVisible(recovering);
    m_generating->setVisible(m_batch->running());
    const QString full = generatingFullText();
    // A narrow header drops the failures from the visible text, but the tooltips and the
    // accessible name below keep the full one.
    const QString shown = showsFailuresInline()
        ? full
        : ReviewTitle::generatingText(m_batch->doneCount(), int(m_batch->jobs().size()));
    m_generatingText->setText(shown);
    m_generatingText->setToolTip(full);
    m_generating->setToolTip(full);
    m_generating->setAccessibleName(full);

    // Narrower than allPendingMode(): without jobs there is no batch to return to, so the button
    // keeps offering all pending copies.
    const bool backToBatch = m_store->viewingAllPending() && !m_batch->jobs().isEmpty();
    m_allPending->setTitle(backToBatch ? QStringLiteral("回到本批 ›") : QStringLiteral("看全部待选 ›"));
    m_allPending->setEnabled(!recovering);
    // outlinedLook turns the automatic dimming off, so the faint ink of a disabled button has to
    // be applied here. Weight and padding repeat the constructor's, or the button would change
    // size.
    restyle(m_allPending, outlinedLook(QFont::DemiBold, 15, 6, false, !recovering));
    const bool only = m_store->onlyPending();
    m_onlyPending->setTitle(only ? QStringLiteral("只看待选 ✓") : QStringLiteral("只看待选 ⌄"));
    // Says on or off in words, so the state does not hang on the mark in the title.
    m_onlyPending->setAccessibleDescription(only ? QStringLiteral("开") : QStringLiteral("关"));
    restyle(m_onlyPending, outlinedLook(QFont::Normal, 11, 6, only));
}

bool ReviewDeskHeader::eventFilter(QObject *watched, QEvent *event)
{
    // Before the header's layout follows the new width.
    if (watched == this && event->type() == QEvent::Resize && width() != m_width) {
        // Stored before refresh(), which reads it through showsFailuresInline(). A resize that
        // changes the height alone does not get here.
        m_width = width();
        refresh();
    }
    return QWidget::eventFilter(watched, event);
}

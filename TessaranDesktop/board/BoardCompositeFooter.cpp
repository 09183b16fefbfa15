/*
 * Turns the store's tally, selection and lost sends into a line of counts, a note and two buttons.
 * One refresh sets all of it whenever any of the connected store signals fires, and it ends in
 * arrange, which measures the new texts and picks the one-row or stacked form. A resize runs
 * arrange alone. Presses start no work here: they leave as signals, and the numbers sent with
 * composite-all are read from the store at the moment of the click.
 */
#include "board/BoardCompositeFooter.h"

#include "board/BoardConfirm.h"
#include "board/BoardNavigation.h"
#include "board/BoardTexts.h"
#include "board/UnsettledSend.h"
#include "board/VideoBoardStore.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/Buttons.h"
#include "ui/LabelButton.h"
#include "ui/WrappedLabel.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QResizeEvent>

#include <algorithm>

namespace {

// Counted twice in arrange's width sum: once between the texts and the buttons, and once between
// the two buttons.
constexpr int kRowSpacing = 14;
constexpr int kMinimumGap = 8;

LabelButton::Look compositeOneLook(bool ready)
{
    LabelButton::Look look = Buttons::outlined({12.5, QFont::DemiBold, 16, 10, 9});
    look.fill = ready ? DSColor::brandSoft() : DSColor::white();
    look.text = ready ? DSColor::brandDeep() : DSColor::inkFaint();
    look.border = DSColor::stroke();
    // The look itself tells ready from not ready; a ready button that waits
    // for a running action keeps it.
    look.dimWhenDisabled = false;
    return look;
}

// Gives three appearances: primary when there is something to composite, a soft brand fill when
// all is composed, and grey for the rest. The composed case keeps a live colour because the button
// can still be pressed then.
LabelButton::Look compositeAllLook(const CompositeSummary &summary)
{
    const bool ready = summary.kind == CompositeSummary::Kind::Ready;
    const bool composed = summary.kind == CompositeSummary::Kind::AllComposed;
    const Buttons::Size size{13, QFont::Bold, 20, 11, 9};
    LabelButton::Look look = ready ? Buttons::primary(size) : Buttons::secondary(size);
    if (!ready) {
        look.fill = composed ? DSColor::brandSoft() : DSColor::hairline();
        look.text = composed ? DSColor::brandDeep() : DSColor::inkFaint();
    }
    look.dimWhenDisabled = false;
    return look;
}

// Escapes the text before adding the tags, so a character such as an ampersand is shown as itself
// in the rich text label.
QString bold(const QString &text)
{
    return QStringLiteral("<b>") + text.toHtmlEscaped() + QStringLiteral("</b>");
}

} // namespace

BoardCompositeFooter::BoardCompositeFooter(VideoBoardStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("board.footer"));

    m_counts = makeWrappedLabel(QString(), 12.5, QFont::Normal, DSColor::ink(), this,
                                QStringLiteral("board.footer.counts"));
    // Rich text only for the bold runs: every run is a fixed text or a number.
    m_counts->setTextFormat(Qt::RichText);

    m_note = makeWrappedLabel(QString(), 11, QFont::Normal, DSColor::inkMuted(), this, QStringLiteral("board.footer.note"));

    m_compositeOne = new LabelButton(QString(), compositeOneLook(false), this);
    m_compositeOne->setObjectName(QStringLiteral("board.compositeOne"));
    m_compositeAll = new LabelButton(QString(), compositeAllLook(CompositeSummary::nothing()), this);
    m_compositeAll->setObjectName(QStringLiteral("board.compositeAll"));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_counts);
    texts->addWidget(m_note);

    m_buttonRow = new QHBoxLayout;
    m_buttonRow->setSpacing(kRowSpacing);
    m_buttonRow->addWidget(m_compositeOne);
    m_buttonRow->addWidget(m_compositeAll);

    m_outer = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->addLayout(texts, 1);
    m_outer->addLayout(m_buttonRow);

    connect(m_compositeOne, &QAbstractButton::clicked, this, &BoardCompositeFooter::compositeOneRequested);
    // Count and estimate are worked out at the click, without the tasks whose composite answer was
    // lost. The count is capped by both sources: a summary of 5 with 3 sendable tasks sends 3.
    // When the summary is not Ready the count is 0, and a missing estimate becomes 0.
    connect(m_compositeAll, &QAbstractButton::clicked, this, [this] {
        const CompositeSummary summary = m_store.compositeSummary();
        const bool ready = summary.kind == CompositeSummary::Kind::Ready;
        const SendableTasks sendable = sendableTasks();
        const qint64 estimate = compositeAllEstimate(sendable.rows).value_or(0);
        Q_EMIT compositeAllRequested(summary.kind == CompositeSummary::Kind::AllComposed,
                                     ready ? std::min<qint64>(summary.count, sendable.readyCount) : 0, estimate);
    });
    // The last two signals change no counts, but they decide whether the buttons may be pressed.
    for (auto signal : {&VideoBoardStore::tasksChanged, &VideoBoardStore::detailChanged,
                        &VideoBoardStore::selectedTaskIdChanged, &VideoBoardStore::busyChanged,
                        &VideoBoardStore::unsettledSendsChanged})
        connect(&store, signal, this, &BoardCompositeFooter::refresh);
    refresh();
}

// Other kinds of lost send are skipped. As a set, it holds a task once even if several entries
// name it.
QSet<QString> BoardCompositeFooter::unsettledComposites() const
{
    QSet<QString> taskIds;
    for (const UnsettledSend &send : m_store.unsettledSends()) {
        if (send.kind == UnsettledSend::Kind::Composite)
            taskIds.insert(send.taskId);
    }
    return taskIds;
}

BoardCompositeFooter::SendableTasks BoardCompositeFooter::sendableTasks() const
{
    // A task whose composite answer was lost is not sent by the batch
    // composite: only its own confirmed act sends it again.
    const QSet<QString> unsettled = unsettledComposites();
    SendableTasks sendable;
    for (const TaskListItem &row : m_store.tasks()) {
        if (!unsettled.contains(row.taskId))
            sendable.rows.append(row);
    }
    sendable.readyCount = sendableReadyCount(unsettled);
    return sendable;
}

// Starts from the tally and takes off each ready task that is also unsettled. With 5 composable
// tasks and two unsettled ones, of which one is ready, the result is 4. When nothing is composable
// or nothing is unsettled, the tally already is the answer and the ready ids are not asked for.
qint64 BoardCompositeFooter::sendableReadyCount(const QSet<QString> &unsettled) const
{
    qint64 count = m_store.tally().composable;
    if (count < 1 || unsettled.isEmpty())
        return count;
    for (const QString &taskId : m_store.compositeReadyTaskIds())
        count -= unsettled.contains(taskId) ? 1 : 0;
    return count;
}

void BoardCompositeFooter::refresh()
{
    const std::optional<QString> selected = m_store.selectedTaskId();
    const std::optional<TaskStatus> detail = m_store.detail();
    const BoardTally &tally = m_store.tally();
    const qint64 ready = tally.composable;
    // With 12 tasks, 3 ready, 2 running and 4 queued the line reads "本批 12 条:3 条已可合成 · 2 条在跑 · 4
    // 条排队". The fourth run appears only when no task is ready and at least one is composing.
    const QString runs[4] = {
        QStringLiteral("本批 ") + QString::number(m_store.tasks().size()) + QStringLiteral(" 条:"),
        QString::number(ready) + QStringLiteral(" 条已可合成"),
        QStringLiteral(" · ") + QString::number(tally.running) + QStringLiteral(" 条在跑 · ")
            + QString::number(tally.queued) + QStringLiteral(" 条排队"),
        ready < 1 && tally.composing >= 1 ? QStringLiteral(" · 有任务合成中") : QString(),
    };
    // The plain and the rich line are put together from the same runs, so the accessible name and
    // the width measured in arrange match what is shown.
    m_countsText = runs[0] + runs[1] + runs[2] + runs[3];
    m_counts->setText(runs[0].toHtmlEscaped() + bold(runs[1]) + runs[2].toHtmlEscaped()
                      + (runs[3].isEmpty() ? QString() : bold(runs[3])));
    m_counts->setAccessibleName(m_countsText);

    const CompositeSummary summary = tally.composite;
    m_note->setText(compositeFooterNote(summary));

    const bool oneReady = m_store.selectedCompositeReady();
    const std::optional<QString> status = detail ? std::optional<QString>(detail->status) : std::nullopt;
    const std::optional<UnsettledSend> lost =
        selected ? m_store.unsettledSend(UnsettledSend::Kind::Composite, *selected) : std::nullopt;
    // While an earlier composite of this task is still being checked, the button gets its own
    // caption and is switched off, so the task is not sent a second time. A lost send in another
    // state does not block the button.
    const bool checking = lost && lost->state == UnsettledSend::State::Checking;
    const QString oneCaption = checking
        ? QStringLiteral("只合成这一条(正在确认上次合成)")
        : compositeOneTitle(oneReady, status, m_store.succeededCount(), m_store.activeSegments().size());
    m_compositeOne->setTitle(oneCaption);
    m_compositeOne->setAccessibleName(oneCaption);
    m_compositeOne->setLook(compositeOneLook(oneReady && !checking));
    // Busy switches the button off without touching its look, so a ready task does not flash to
    // the faint colours during another action.
    m_compositeOne->setEnabled(oneReady && !m_store.busy() && !checking);

    const QString allCaption = compositeAllTitle(summary);
    m_compositeAll->setTitle(allCaption);
    m_compositeAll->setAccessibleName(allCaption);
    m_compositeAll->setLook(compositeAllLook(summary));
    // Ready needs an idle store and at least one task that may be sent. AllComposed stays enabled
    // even while the store is busy, because that press leads to the outputs and composites
    // nothing.
    const bool allEnabled =
        (summary.kind == CompositeSummary::Kind::Ready && !m_store.busy()
         && sendableReadyCount(unsettledComposites()) > 0)
        || summary.kind == CompositeSummary::Kind::AllComposed;
    m_compositeAll->setEnabled(allEnabled);
    // New captions and counts can change the width needed, so the form is checked again without
    // waiting for a resize.
    arrange();
}

void BoardCompositeFooter::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void BoardCompositeFooter::arrange()
{
    // The wide row needs the counts line unwrapped (measured bold, an upper
    // bound), the gap and both buttons.
    const int countsWidth = QFontMetrics(designFont(12.5, QFont::Bold)).horizontalAdvance(m_countsText) + 2;
    // With a counts line of 300 and buttons of 120 and 160 this gives 300 + 14 + 8 + 120 + 14 +
    // 160 = 616. A footer 616 wide keeps the single row, and one of 615 stacks.
    const int wide = countsWidth + kRowSpacing + kMinimumGap + m_compositeOne->sizeHint().width()
        + kRowSpacing + m_compositeAll->sizeHint().width();
    // A width of 0 means there is no size to judge by yet, and counts as wide.
    const bool narrow = width() > 0 && width() < wide;
    if (narrow == m_narrow && m_outer->direction() == (narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight))
        return;
    m_narrow = narrow;
    if (narrow) {
        m_outer->setDirection(QBoxLayout::TopToBottom);
        m_outer->setSpacing(10);
        m_buttonRow->setAlignment(Qt::AlignLeft);
        m_outer->setAlignment(m_buttonRow, Qt::AlignLeft);
    } else {
        m_outer->setDirection(QBoxLayout::LeftToRight);
        m_outer->setSpacing(kRowSpacing + kMinimumGap);
        m_outer->setAlignment(m_buttonRow, Qt::AlignVCenter);
    }
}

/*
 * Builds two painted panels of the task board: the card of a failed task and the line with a
 * task's money figures. Both take their data in the constructor, lay out child widgets once and
 * keep no fields, so a change in the task needs a new widget. The card picks its first button from
 * rerunState and the lost-answer state, then adds the bill button in either case. Clicks go back
 * to the BoardView, held by reference in the handlers, so the board must outlive the card.
 */
#include "board/BoardFailedCard.h"

#include "board/BoardFacts.h"
#include "board/BoardPaneTexts.h"
#include "board/BoardTexts.h"
#include "board/BoardView.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/Buttons.h"
#include "ui/LabelButton.h"
#include "ui/PlainLabel.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kButtonHeight = 30;

// The card's buttons: 12 points, 14 on both sides, radius 9, padded to a
// 30-point height (the buttons are set 30 high).
Buttons::Size buttonSize(QFont::Weight weight)
{
    const int textHeight = QFontMetrics(designFont(12, weight)).height();
    // Integer division may lose a point: a text height of 17 gives 13 / 2 = 6 and 29 in total,
    // which the fixed height makes up. Text taller than 30 gets 0 instead of a negative padding.
    return {12, weight, 14, std::max(0, (kButtonHeight - textHeight) / 2), 9};
}

// The red circle with the exclamation mark.
class FailureMark final : public QWidget
{
public:
    explicit FailureMark(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(26, 26);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // No pen, so the circle has a fill and no outline; a pen is set again below because
        // drawText draws with it.
        p.setPen(Qt::NoPen);
        p.setBrush(DSColor::dangerTint());
        p.drawEllipse(QRectF(rect()));
        p.setPen(DSColor::danger());
        p.setFont(designFont(13, QFont::DemiBold));
        p.drawText(QRectF(rect()), Qt::AlignCenter, QStringLiteral("!"));
    }
};

} // namespace

BoardFailedCard::BoardFailedCard(BoardView &board, const BoardFacts &facts,
                                 std::optional<UnsettledSend::State> rerunUnsettled, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("board.failed"));
    // A copy, default-built when no detail is loaded. The relaunch handler captures it, so a click
    // acts on the status the card was built for even after the board has loaded another.
    const TaskStatus status = facts.detail.value_or(TaskStatus());

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(11);
    row->addWidget(new FailureMark(this), 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    column->addWidget(makeWrappedLabel(failedCardTitle(facts), 13.5, QFont::Bold, DSColor::ink(), this,
                                       QStringLiteral("board.failed.title")));
    column->addWidget(makeWrappedLabel(failedCardBody(status), 12, QFont::Normal, DSColor::inkTertiary(), this,
                                       QStringLiteral("board.failed.body")));

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 2, 0, 0);
    actions->setSpacing(9);
    const RerunState rerun = rerunState(status);
    // A recorded rerun takes the place of the relaunch button, so this card offers no second one.
    if (rerun.kind == RerunState::Kind::RerunOf) {
        LabelButton::Look seeNewLook = Buttons::secondary(buttonSize(QFont::Bold));
        seeNewLook.fill = DSColor::brandTint();
        seeNewLook.text = DSColor::brandDeep();
        LabelButton *seeNew =
            Buttons::make(QStringLiteral("已重新发起 › 看新任务"), seeNewLook, QStringLiteral("board.failed.seenew"), this);
        seeNew->setAccessibleName(seeNew->text());
        seeNew->setFixedHeight(kButtonHeight);
        seeNew->setAccessibleDescription(QStringLiteral("这条已重新发起,新任务 ") + rerun.taskId);
        // Captured by value, since rerun is gone when the click arrives. Passing this as the
        // context ends the connection together with the card.
        const QString newId = rerun.taskId;
        connect(seeNew, &QAbstractButton::clicked, this, [&board, newId] { board.selectTask(newId); });
        actions->addWidget(seeNew);
    } else {
        // A rerun whose answer was lost waits while it is checked (or, made
        // without its new task, is not offered); past the check the button
        // asks first (see BoardView::confirmRerun).
        const bool waits = rerunUnsettled && *rerunUnsettled != UnsettledSend::State::Unknown;
        const bool available = rerun.kind == RerunState::Kind::Available && !waits;
        LabelButton::Look relaunchLook = Buttons::primary(buttonSize(QFont::Bold));
        if (!available) {
            relaunchLook.fill = DSColor::hairline();
            relaunchLook.text = DSColor::inkFaint();
        }
        QString caption = QStringLiteral("用原参数重跑");
        // Wording for a card with no unsettled rerun; the branches below replace it. Unknown keeps
        // the caption and changes just the description.
        QString description = available ? QStringLiteral("可用原参数重跑") : QStringLiteral("这条没有留存文案,无法重新发起");
        if (rerunUnsettled == UnsettledSend::State::Checking) {
            caption = QStringLiteral("正在确认重跑…");
            description = QStringLiteral("正在确认上次重跑是否已经发起");
        } else if (rerunUnsettled == UnsettledSend::State::Made) {
            caption = QStringLiteral("已重新发起");
            description = QStringLiteral("已重新发起,新任务号还没拿到");
        } else if (rerunUnsettled == UnsettledSend::State::Unknown) {
            description = QStringLiteral("没能确认上次重跑是否已经发起,再点会先问你");
        }
        LabelButton *relaunch = Buttons::make(caption, relaunchLook, QStringLiteral("board.failed.relaunch"), this);
        relaunch->setAccessibleName(relaunch->text());
        relaunch->setFixedHeight(kButtonHeight);
        // A disabled button emits no clicked signal, so this is what blocks the rerun; the pale
        // colours above merely show it.
        relaunch->setEnabled(available);
        relaunch->setAccessibleDescription(description);
        connect(relaunch, &QAbstractButton::clicked, this, [&board, status] { board.confirmRerun(status); });
        actions->addWidget(relaunch);
    }
    LabelButton::Look billLook = Buttons::outlined(buttonSize(QFont::DemiBold));
    billLook.fill = DSColor::white();
    billLook.border = DSColor::strokeStrong();
    LabelButton *bill = Buttons::make(QStringLiteral("看退款明细"), billLook, QStringLiteral("board.failed.bill"), this);
    bill->setAccessibleName(bill->text());
    bill->setFixedHeight(kButtonHeight);
    connect(bill, &QAbstractButton::clicked, this, [&board] { board.openBill(); });
    actions->addWidget(bill);
    actions->addStretch(1);
    column->addLayout(actions);
    // Stretch 1 gives the column the spare width, so the wrapped labels have room while the mark
    // keeps its size. It also hands the column, created without a parent, to the card's layout.
    row->addLayout(column, 1);
}

// Qt paints the children after their parent, so the panel drawn here lies behind the labels and
// buttons.
void BoardFailedCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    WidgetPaint::paintCard(painter, QRectF(rect()), 12, DSColor::white(), DSColor::toneLine(DSColor::danger()), 1);
}

BoardLedgerRow::BoardLedgerRow(const LedgerFigures &figures, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("board.ledger"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(13, 10, 13, 10);
    row->setSpacing(9);
    row->addWidget(makePlainLabel(QStringLiteral("▤"), designFont(12), DSColor::brandDeep(), this), 0, Qt::AlignTop);
    // One string serves both the visible label and the accessible name, so the two cannot drift
    // apart.
    const QString text = ledgerText(figures.preCharged, figures.regenCount, figures.regenCost, figures.settled);
    row->addWidget(makeWrappedLabel(text, 11.5, QFont::Normal, DSColor::brandDeep(), this,
                                    QStringLiteral("board.ledger.text")),
                   1);
    setAccessibleName(text);
}

void BoardLedgerRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    WidgetPaint::paintCard(painter, QRectF(rect()), 10, DSColor::brandTint());
}

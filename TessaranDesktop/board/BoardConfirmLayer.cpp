/*
 * Shows one question at a time over the board and holds the matching action until the user
 * answers. ask stores both, starts or stops the balance check and renders the card; the OK button
 * runs the action, while cancelling or clicking the backdrop drops it. Whether m_confirm holds a
 * value decides if the layer is shown, so each path changes it first and then calls render. The
 * balance line is also redrawn on its own whenever the probe changes phase.
 */
#include "board/BoardConfirmLayer.h"

#include "board/VideoBoardStore.h"
#include "ui/ActivityIndicator.h"
#include "client/DSColor.h"
#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "ui/LabelButton.h"
#include "ui/PlainLabel.h"
#include "ui/WrappedLabel.h"
#include "client/Spawn.h"
#include "credits/BalanceCenter.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

BoardConfirmLayer::BoardConfirmLayer(QWidget *board, LiveBalanceProbe &probe)
    : DimmedOverlay(board)
    , m_probe(&probe)
{
    setObjectName(QStringLiteral("board.confirmLayer"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new OverlayCard(QStringLiteral("board.confirm"), kCardWidth, 0.22, this);
    outer->addWidget(card, 0, Qt::AlignCenter);

    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(9);

    m_title = makeWrappedLabel(QString(), 13.5, QFont::Bold, DSColor::ink(), card, QStringLiteral("board.confirm.title"));
    m_body = makeWrappedLabel(QString(), 12, QFont::Normal, DSColor::inkTertiary(), card,
                              QStringLiteral("board.confirm.body"));
    column->addWidget(m_title);
    column->addWidget(m_body);

    m_balanceLine = new QWidget(card);
    m_balanceLine->setObjectName(QStringLiteral("board.confirm.balance"));
    // The line is a plain widget without a click signal, so eventFilter turns a mouse release on
    // it into a recheck.
    m_balanceLine->installEventFilter(this);
    auto *balanceRow = bareRow(m_balanceLine, 6);
    m_spinner = new ActivityIndicator(11, m_balanceLine);
    m_balance = makeWrappedLabel(QString(), 11, QFont::Normal, DSColor::inkMuted(), m_balanceLine,
                                 QStringLiteral("board.confirm.balance.caption"));
    // Lets clicks on the caption fall through to the balance line, which is the widget the filter
    // watches.
    m_balance->setAttribute(Qt::WA_TransparentForMouseEvents);
    balanceRow->addWidget(m_spinner, 0, Qt::AlignVCenter);
    balanceRow->addWidget(m_balance, 1);
    column->addWidget(m_balanceLine);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 3, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    LabelButton::Look cancelLook = Buttons::outlined();
    cancelLook.fill = DSColor::white();
    cancelLook.border = DSColor::strokeStrong();
    m_cancel = Buttons::make(QStringLiteral("再想想"), cancelLook, QStringLiteral("board.confirm.cancel"), card);
    m_ok = Buttons::make(QString(), Buttons::primary({12, QFont::Bold}), QStringLiteral("board.confirm.ok"), card);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    column->addLayout(buttons);
    // From the keyboard: Return presses the focused button, Escape cancels
    // (as the backdrop). Every action asked about spends credits or undoes
    // something, so the focus starts on the safe choice, "再想想", and
    // Return alone never carries one out.
    setDefaultButton(m_cancel);

    connect(m_cancel, &QAbstractButton::clicked, this, [this] { answer([this] { dismissConfirm(); }); });
    connect(m_ok, &QAbstractButton::clicked, this, [this] { answer([this] { confirmOK(); }); });
    connect(m_probe, &LiveBalanceProbe::phaseChanged, this, &BoardConfirmLayer::renderBalance);
    // No question is set yet, so this first render hides the layer.
    render();
}

// The probe is handed in from outside and not deleted here, but a check still running for this
// layer is stopped.
BoardConfirmLayer::~BoardConfirmLayer()
{
    if (m_probe)
        m_probe->cancel();
}

// A new question replaces an open one, and the older action is dropped without being run. The
// probe is started or cancelled before render, so the balance line is drawn from the phase that
// belongs to this question.
void BoardConfirmLayer::ask(const BoardConfirm &confirm, std::function<void()> action)
{
    m_pendingAction = std::move(action);
    m_confirm = confirm;
    // Only a priced confirm checks the balance; any other leaves the check idle.
    if (m_probe) {
        if (confirm.money)
            m_probe->start();
        else
            m_probe->cancel();
    }
    render();
    Q_EMIT confirmChanged();
}

void BoardConfirmLayer::askCompositeOne(VideoBoardStore &store)
{
    // The answer may come after the store is gone. The guarded pointer is then null and the action
    // does nothing.
    const QPointer<VideoBoardStore> target(&store);
    ask(BoardConfirm::compositeOne(), [target] {
        if (target)
            spawn(target->compositeSelected(), "BoardConfirm.compositeOne");
    });
}

void BoardConfirmLayer::askCompositeAll(VideoBoardStore &store, bool goesToOutputs, qint64 count, qint64 estimate)
{
    // When everything is composed there is nothing to confirm: the outputs are asked for and no
    // question is put.
    if (goesToOutputs) {
        Q_EMIT openOutputsRequested();
        return;
    }
    const QPointer<VideoBoardStore> target(&store);
    // Count and estimate go into the question's text only. The store's compositeAll gets neither
    // and is called when the user agrees.
    ask(BoardConfirm::compositeAll(count, estimate), [target] {
        if (target)
            spawn(target->compositeAll(), "BoardConfirm.compositeAll");
    });
}

void BoardConfirmLayer::askRegenerate(VideoBoardStore &store, const BoardConfirm &confirm, qint64 segIndex)
{
    const QPointer<VideoBoardStore> target(&store);
    // The segment index is captured by value, so the segment asked about is the one regenerated,
    // whatever is selected by then.
    ask(confirm, [target, segIndex] {
        if (target)
            spawn(target->regenerate(segIndex), "BoardConfirm.regenerate");
    });
}

void BoardConfirmLayer::dismissConfirm()
{
    // Remembered before the reset, so a dismissal with no question open sends no confirmChanged.
    const bool wasShown = m_confirm.has_value();
    m_confirm.reset();
    m_pendingAction = nullptr;
    if (m_probe)
        m_probe->cancel();
    render();
    if (wasShown)
        Q_EMIT confirmChanged();
}

// The action is moved out and the question cleared before the action runs. If the action puts a
// new question, that one stays, whereas clearing afterwards would wipe it. The member is set to
// null because a moved-from function is not certain to be empty.
void BoardConfirmLayer::confirmOK()
{
    std::function<void()> action = std::move(m_pendingAction);
    m_pendingAction = nullptr;
    m_confirm.reset();
    if (m_probe)
        m_probe->cancel();
    render();
    Q_EMIT confirmChanged();
    if (action)
        action();
}

void BoardConfirmLayer::recheckBalance(bool isStale)
{
    // Only a stale balance is checked again, so clicks during a running check do not restart it.
    // The line is redrawn at once to show the new phase.
    if (isStale && m_probe) {
        m_probe->start();
        renderBalance();
    }
}

void BoardConfirmLayer::backdropClicked()
{
    dismissConfirm();
}

// Press and release on the balance line are both consumed, so they do not reach the base class.
// The recheck happens on release, and only for the left button.
bool BoardConfirmLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_balanceLine) {
        if (event->type() == QEvent::MouseButtonPress)
            return true;
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // A release is delivered to the widget that took the press even if the pointer has
            // left it, so the position is tested to let the user drag away and change their mind.
            if (mouse->button() == Qt::LeftButton && m_balanceLine->rect().contains(mouse->position().toPoint()))
                recheckBalance(m_probe && m_probe->phase().isStale());
            return true;
        }
    }
    return DimmedOverlay::eventFilter(watched, event);
}

void BoardConfirmLayer::render()
{
    // Without a question the texts keep their old values; the layer is just hidden.
    if (!m_confirm) {
        setPresent(false);
        return;
    }
    m_title->setText(m_confirm->title);
    m_title->setAccessibleName(m_confirm->title);
    m_body->setText(m_confirm->body);
    m_body->setAccessibleName(m_confirm->body);
    m_ok->setTitle(m_confirm->okTitle);
    m_ok->setAccessibleName(m_confirm->okTitle);
    m_ok->setLook(dialogButtonLook(m_confirm->danger ? DSColor::danger() : DSColor::brand(), DSColor::white(),
                                   QFont::Bold));
    m_balanceLine->setVisible(m_confirm->money);
    renderBalance();
    setQuestion(m_confirm->title, m_confirm->body);
    // A confirmation that replaces a shown one moves the focus to the safe
    // choice too.
    const bool shown = isVisible();
    // Visibility was read before this call, since afterwards a fresh question could not be told
    // from a replaced one.
    setPresent(true);
    // Focus is moved only if it is already inside this layer, on something other than the cancel
    // button.
    if (shown && isAncestorOf(QApplication::focusWidget()) && QApplication::focusWidget() != m_cancel)
        m_cancel->setFocus(Qt::OtherFocusReason);
}

// Also runs from the probe's phaseChanged, which can arrive with no question open, so it returns
// early then.
void BoardConfirmLayer::renderBalance()
{
    if (!m_confirm || !m_probe)
        return;
    const LiveBalanceProbe::Phase phase = m_probe->phase();
    const QString caption = probeStatusCaption(phase, m_confirm->need);
    m_spinner->setVisible(phase.isChecking());
    m_balance->setText(caption);
    // The warning colour marks the stale phase, the one in which a click on the line starts a new
    // check.
    setTextColor(m_balance, phase.isStale() ? DSColor::warning() : DSColor::inkMuted());
    m_balanceLine->setAccessibleName(caption);
}

#pragma once

#include "board/BoardConfirm.h"
#include "board/BoardNavigation.h"
#include "board/VideoBoardStore.h"
#include "board/VideoPlayTarget.h"
#include "client/Clock.h"
#include "client/Lifetime.h"
#include "credits/BillStore.h"
#include "credits/BillView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AgainConfirmLayer;
class BoardBatchColumn;
class BoardConfirmLayer;
class BoardDetailPane;
class BoardShortcutLayer;
class LiveBalanceProbe;
class PayService;
class QDialog;

// The task board: the batch column (header, picker, counts, task list) on
// the left and the selected task's detail on the right, with the board's one
// confirm dialog, the player sheet and the bill sheet. It keeps only screen
// state; everything else is the store's.
//
// Building the board is coming on screen: it starts the store's polling, and
// destroying it stops it (a successor already built keeps it running). Hiding
// the window changes nothing. Actions started from the board run on the
// store's lifetime and outlive the board; what they do to the board
// afterwards (a confirm, a relaunch) happens only while it is alive.
class BoardView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BoardView)

public:
    using PlayerFactory = std::function<QDialog *(const VideoPlayTarget &, QWidget *parent)>;

    struct Context
    {
        VideoBoardStore *store = nullptr;
        // A new payment service for each bill sheet.
        std::function<std::shared_ptr<PayService>()> payService;
        // Required: where the bill sheet exports (the period's picker).
        PickExportURL pickExportURL;
        // The balance check of priced confirms (none: one over the store's
        // balance centre and this clock, with a 3 s time-out).
        LiveBalanceProbe *probe = nullptr;
        // The player sheet of a target (none: VideoPlayerSheet).
        PlayerFactory player;
        // Required: the period's clock.
        Clock *clock = nullptr;
        // Required: the period's mode (no video cover loads in the scripted
        // one).
        std::optional<bool> scriptedMode;
        // The text a batch rename starts from (none: the batch's title).
        std::function<std::optional<QString>()> renameSeed = batchRenameSeed;
    };

    explicit BoardView(Context context, QWidget *parent = nullptr);
    ~BoardView() override;

    VideoBoardStore &store() const { return *m_store; }
    bool scriptedMode() const { return m_scriptedMode; }

    // ---- the confirm dialog ----
    // Raises a confirm: the action runs on OK. A priced confirm starts the
    // balance check.
    void ask(const BoardConfirm &confirm, std::function<void()> action);
    std::optional<BoardConfirm> confirm() const;
    BoardConfirmLayer *confirmLayer() const { return m_confirmLayer; }

    // ---- actions of the panes ----
    void selectTask(const QString &taskId);
    // A failed row's relaunch button: selects it, then jumps to its rerun or
    // asks to rerun it.
    void relaunchRow(const QString &taskId);
    void confirmRerun(const TaskStatus &status);
    void startRerun(const TaskStatus &status);
    void confirmCancel();
    void confirmRegenerate(const SegStatus &segment);
    // The footer's composite-one button.
    void confirmCompositeOne();
    // An unsettled request past its settle window: the shared confirmation
    // of sending it again ("board.again"), which names the task and warns
    // of a second charge (nothing otherwise).
    void askAgain(const UnsettledSend &send);
    void confirmDiscard(const SegStatus &segment);
    void restoreSegment(qint64 segIndex);
    void switchBatch(quint64 batchId);
    void commitRename(quint64 batchId, const QString &name);
    std::optional<QString> renameSeed() const;
    // Hands the section over to its outputs tab.
    void openOutputs();

    // ---- sheets ----
    void play(std::optional<VideoPlayTarget> target);
    std::optional<VideoPlayTarget> playing() const { return m_playing; }
    QDialog *playerSheet() const { return m_player; }
    void openBill();
    BillStore *billStore() const { return m_billStore; }
    QDialog *billSheet() const { return m_billSheet; }

    // True while a confirm, the player or the bill sheet is up: the keys rest.
    bool blocked() const;
    BoardShortcutLayer *shortcuts() const { return m_shortcuts; }
    BoardBatchColumn *batchColumn() const { return m_column; }
    BoardDetailPane *detailPane() const { return m_detail; }

Q_SIGNALS:
    // A rerun the back-end turned down as one to launch anew: the launch
    // form, filled from the task.
    void relaunchRequested(const RelaunchTarget &target);
    // The way on to the finished videos.
    void openOutputsRequested();

private:
    // Closes the sending-again confirm once its request is settled or checked
    // again; the focus goes to a control that charges nothing.
    void withdrawSettledOffer();
    void sendAgain(quint64 key);

    Lifetime m_lifetime;
    Context m_context;
    bool m_scriptedMode;
    QPointer<VideoBoardStore> m_store;

    // The request a shown sending-again confirm is about, and its key.
    std::optional<UnsettledSend> m_asked;
    quint64 m_askedKey = 0;
    std::optional<VideoPlayTarget> m_playing;
    QPointer<QDialog> m_player;
    QPointer<BillStore> m_billStore;
    QPointer<QDialog> m_billSheet;

    BoardBatchColumn *m_column = nullptr;
    BoardDetailPane *m_detail = nullptr;
    BoardConfirmLayer *m_confirmLayer = nullptr;
    AgainConfirmLayer *m_again = nullptr;
    QString m_againOk; // its confirming button's text
    BoardShortcutLayer *m_shortcuts = nullptr;
};

#pragma once

#include "client/Clock.h"
#include "client/Lifetime.h"
#include "pickers/MaterialPickers.h"
#include "video/LaunchRowRules.h"
#include "videolaunch/VideoLaunchStore.h"
#include "videolaunch/VideoRowRef.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AccountsService;
class AccountsStore;
class LaunchFooter;
class LaunchRowsModel;
class LaunchTable;
class LaunchTableHeader;
class PayService;
class QAbstractButton;
class QColor;
class QDialog;
class QHBoxLayout;
class NoticeBand;
class QLabel;
class QModelIndex;
class QStackedWidget;
class QVBoxLayout;
class RechargeStore;
class ReleaseConfirmLayer;
class VideoLaunchStore;
class VideoService;

// The launch tab of the video section: banners (store error, relaunch,
// missing digital human), one notice per failed reference preparation, the
// row table with its header and select-all box, the hint cards and the
// footer. It keeps only view state; everything it shows comes from the
// launch store. Building it is "coming on screen": it loads the roster if
// needed and reloads the store. The recharge panel opens as a window-modal
// dialog over a new RechargeStore.
class VideoLaunchView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoLaunchView)

public:
    using ColW = LaunchColumnWidths;

    struct Context
    {
        VideoLaunchStore *store = nullptr;
        AccountsStore *accounts = nullptr;
        // Required: the period's clock.
        Clock *clock = nullptr;
        // Required: the payment service of each recharge panel (the period's).
        std::function<std::shared_ptr<PayService>()> payService;
        // What the material pickers read through: the period's services and
        // assets store.
        MaterialPickerContext pickers;
    };

    explicit VideoLaunchView(Context context, QWidget *parent = nullptr);
    ~VideoLaunchView() override;

    // View state.
    const std::optional<VideoRowRef> &avatarTarget() const { return m_avatarTarget; }
    const std::optional<VideoRowRef> &refTarget() const { return m_refTarget; }
    ReferenceFocus refFocus() const { return m_refFocus; }
    RechargeStore *rechargeStore() const;
    QDialog *rechargeSheet() const;
    // The open material pickers (null when none).
    QDialog *avatarSheet() const;
    QDialog *refSheet() const;
    bool checkingBalance() const { return m_checkingBalance; }
    const ColW &columnWidths() const;

    // The picker of a row's digital human or reference closed.
    void clearAvatarTarget();
    void clearRefTarget();

    // Opens the recharge panel for the current shortage unless one is open.
    void openRecharge();
    // The footer's submit: re-reads the live balance, then submits every
    // submittable row. Runs to its end even when the tab goes.
    void submitFromFooter();
    // Ticks every eligible row, or clears them when all are ticked.
    void toggleSelectAll();

    LaunchRowsModel *rowsModel() const { return m_model; }
    LaunchTable *table() const { return m_table; }
    LaunchFooter *footer() const { return m_footer; }

Q_SIGNALS:
    // The store submitted a batch.
    void submitted(quint64 batchId);
    // The empty table's "去文案审核 ›".
    void goReviewRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildErrorBanner();
    QWidget *buildRelaunchBanner();
    QWidget *buildNoAvatarBanner();
    // Over a list whose history read ended before the announced total.
    QWidget *buildCutBanner();
    QWidget *buildTableCard();
    QWidget *buildEmptyState();
    QWidget *buildHintCards();
    // Everything that follows the rows, unless a change of many rows is
    // being made (then once it is made).
    void refreshForRows();
    // Runs change, which changes rows in the store one by one: the table and
    // the tab take them as one change once it returns.
    void changeRowsAtOnce(const std::function<void()> &change);
    // Starts a store operation that changes rows one by one before it first
    // waits (a submit turning its rows submitting): the table and the tab
    // take them as one change.
    QCoro::Task<void> startAtOnce(const std::function<QCoro::Task<void>()> &start);
    void refreshBanners();
    void refreshNotices();
    void refreshUnverifiedNotices();
    void rebuildRefNotices(const QList<VideoLaunchStore::Row> &failed, int others);
    // Asks the user to confirm releasing an unverified row's copy.
    void askRelease(quint64 copyId);
    void refreshTableState();
    void refreshSelectAll();
    void refreshFooter();
    void refitColumns();
    void onCellClicked(const QModelIndex &index);
    // Whether a click on the cell acts (the keyboard's stops in the table).
    bool cellActs(const QModelIndex &index) const;
    void skipFailed(quint64 copyId);
    void openRefPicker(quint64 copyId, ReferenceFocus focus);
    void openAvatarPicker(quint64 copyId);
    void setCheckingBalance(bool value);
    void startUp();
    static QCoro::Task<void> runStartUp(QPointer<AccountsStore> accounts, QPointer<VideoLaunchStore> store,
                                        Lifetime::Guard alive);
    static QCoro::Task<void> runSubmit(QPointer<VideoLaunchStore> store, Lifetime::Guard alive,
                                       VideoLaunchView *view);

    Lifetime m_lifetime;
    Context m_context;
    QPointer<VideoLaunchStore> m_store;

    std::optional<VideoRowRef> m_avatarTarget;
    std::optional<VideoRowRef> m_refTarget;
    ReferenceFocus m_refFocus = ReferenceFocus::video;
    QPointer<RechargeStore> m_rechargeStore;
    QPointer<QDialog> m_rechargeSheet;
    QPointer<QDialog> m_avatarSheet;
    QPointer<QDialog> m_refSheet;
    bool m_checkingBalance = false;
    // Select-all is changing rows: what follows them waits until it is done.
    bool m_holdingRows = false;
    bool m_rowsPending = false;

    LaunchRowsModel *m_model = nullptr;
    NoticeBand *m_errorBanner = nullptr;
    NoticeBand *m_relaunchBanner = nullptr;
    NoticeBand *m_noAvatarBanner = nullptr;
    NoticeBand *m_cutBanner = nullptr;
    QWidget *m_notices = nullptr;
    // One notice per unverified row, by copy id, above the reference notices.
    QWidget *m_unverifiedBox = nullptr;
    QVBoxLayout *m_unverifiedLayout = nullptr;
    QHash<quint64, QPointer<NoticeBand>> m_unverifiedNotices;
    QWidget *m_refNotices = nullptr;
    QVBoxLayout *m_refNoticesLayout = nullptr;
    QPointer<ReleaseConfirmLayer> m_releaseConfirm;
    LaunchTableHeader *m_header = nullptr;
    QStackedWidget *m_body = nullptr;
    // The page of m_body the stack was last sized for.
    QWidget *m_bodyPage = nullptr;
    QWidget *m_loadingRow = nullptr;
    QWidget *m_emptyState = nullptr;
    LaunchTable *m_table = nullptr;
    LaunchFooter *m_footer = nullptr;
};

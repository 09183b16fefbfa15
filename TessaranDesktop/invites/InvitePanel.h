#pragma once

#include "accounts/TPAccount.h"
#include "client/CancelToken.h"
#include "client/Clock.h"
#include "client/Lifetime.h"
#include "invites/InviteService.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QHash>
#include <QPointer>

#include <memory>
#include <optional>

class InviteStore;
class InviteRowView;
class LazyColumn;
class InviteResendConfirm;
class InviteQRBox;
class LabelButton;
class ActivityIndicator;
class QLabel;
class QMenu;
class QScrollArea;
class MenuButton;
class NoticeBand;
class TextField;
class QVBoxLayout;

// The invite column beside the avatar grid, 330 wide: the generator form,
// the QR box with its pager and actions, the error and notice strips, the
// pending codes and the footnote, with the resend confirm over it. Everything
// it shows comes from the store.
//
// Entering the section loads (throttled) and starts the poll; leaving it
// stops the poll. A window hidden to the tray and shown again is neither.
class InvitePanel final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InvitePanel)

public:
    static constexpr int panelWidth = 330;
    static constexpr qint64 flashMs = 1600;

    InvitePanel(std::shared_ptr<InviteStore> store, QList<TPAccount> accounts, Clock *clock,
                QWidget *parent = nullptr);
    ~InvitePanel() override;

    InviteStore *store() const { return m_store.get(); }
    void setAccounts(QList<TPAccount> accounts);
    const QList<TPAccount> &accounts() const { return m_accounts; }

    // The caller's focus counter changed: scrolls the QR box to the top and
    // flashes the border for 1.6 s (counted from the first of quick raises).
    void focusRequested();
    bool focusFlash() const { return m_focusFlash; }

    // "重发" of a row: a row under way (status 2) asks first, any other is
    // resent at once.
    void requestResend(const InviteItem &row);
    const std::optional<InviteItem> &pendingResend() const { return m_pendingResend; }
    void setPendingResend(std::optional<InviteItem> item);

    // Whether the panel counts as shown in its section.
    bool isPresent() const { return m_present; }
    // Pending rows taken in so far: one per code not shown before (rows are
    // kept by token across refreshes). A row's widget is made once the row
    // comes near the shown part of the panel.
    int rowsBuilt() const { return m_rowsBuilt; }
    // Row widgets made so far (and not yet gone with their codes).
    int rowsMade() const;
    // The row at a position, made now (wherever it lies) when it has not been.
    InviteRowView *row(int position) const;
    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *qrAnchor() const { return m_qrSection; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildHeader(QWidget *parent);
    QWidget *buildForm(QWidget *parent);
    QWidget *buildCodeArea(QWidget *parent);
    QWidget *buildPending(QWidget *parent);
    void rebuildAccountMenu();
    void render();
    void renderForm();
    void renderCodes();
    void renderStrips();
    void renderPending();
    void syncRows(const QList<InviteItem> &rows, bool busy);
    QWidget *makeRow(int index);
    int measureRow(int index, int width);
    void scrollToQR();
    void updatePresence(bool showing);
    void appear();
    void disappear();
    QCoro::Task<void> runAppear(CancelToken token);
    void endFlash();

    Lifetime m_lifetime;
    std::shared_ptr<InviteStore> m_store;
    QList<TPAccount> m_accounts;
    Clock *m_clock;
    bool m_focusFlash = false;
    std::optional<InviteItem> m_pendingResend;
    bool m_present = false;
    std::optional<CancelToken> m_appearToken;
    QList<Clock::TimerId> m_flashTimers;
    int m_rowsBuilt = 0;
    // What the pending rows last showed: the store's rows revision and busy state.
    std::optional<std::pair<quint64, bool>> m_rowsShown;

    QScrollArea *m_scroll = nullptr;
    TextField *m_labelField = nullptr;
    MenuButton *m_qtyMenu = nullptr;
    MenuButton *m_acctMenu = nullptr;
    LabelButton *m_generate = nullptr;
    QWidget *m_qrSection = nullptr;
    InviteQRBox *m_qrBox = nullptr;
    QWidget *m_pagerRow = nullptr;
    LabelButton *m_prev = nullptr;
    QLabel *m_pagerText = nullptr;
    LabelButton *m_next = nullptr;
    LabelButton *m_copy = nullptr;
    LabelButton *m_export = nullptr;
    NoticeBand *m_errorStrip = nullptr;
    NoticeBand *m_noticeStrip = nullptr;
    QLabel *m_count = nullptr;
    ActivityIndicator *m_spinner = nullptr;
    QLabel *m_empty = nullptr;
    LazyColumn *m_rowsBox = nullptr;
    // The rows shown, and the widget of each made so far (null for the others).
    QList<InviteItem> m_items;
    QList<InviteRowView *> m_rowViews;
    bool m_rowsBusy = false;
    // Measures rows not made: a row's height follows its progress text.
    std::unique_ptr<InviteRowView> m_measureRow;
    QHash<QPair<QString, int>, int> m_rowHeights;
    InviteResendConfirm *m_confirm = nullptr;
};

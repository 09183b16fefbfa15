#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AssetsStore;
class Clock;
class InviteService;
class QFileDialog;
class QWidget;

// The save dialog of a QR export, not yet run: PNG only, the proposed name
// filled in, accept label "导出", title "导出邀请二维码".
QFileDialog *makeInviteExportDialog(QWidget *parent, const QString &fileName);

// Where an exported QR picture goes: in the scripted mode (scriptedMode, the
// period's) the scripted folder (no dialog); otherwise the save dialog, run
// modally over parent. None when cancelled.
std::optional<QString> exportInviteQR(const QString &fileName, bool scriptedMode, QWidget *parent = nullptr);

// The invite panel for the avatar grid's side slot: a store over `service`
// on `clock` (the sign-in period's; the store is held by the panel, create and resend on
// the period's token, the system clipboard, exports through exportInviteQR)
// and the panel over it, following the assets store's accounts and invite
// focus counter. tickAtSwitch: the counter's value when the avatar tab was
// chosen; when the counter has moved since, the panel flashes as it first
// shows.
QWidget *makeInviteSidePanel(AssetsStore *assets, std::shared_ptr<InviteService> service, Clock *clock,
                             bool scriptedMode, QWidget *parent, std::optional<int> tickAtSwitch = std::nullopt);

// A side-panel factory for the grid: remembers the counter now (the grid is
// made as its tab is chosen) and makes the panel over service when the grid
// first shows.
std::function<QWidget *(QWidget *parent)> inviteSidePanelFactory(AssetsStore *assets,
                                                                  std::shared_ptr<InviteService> service, Clock *clock,
                                                                  bool scriptedMode);

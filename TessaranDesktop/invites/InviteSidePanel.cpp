/*
 * Puts the invite panel together for the side slot and supplies the file choice for its QR export.
 * The factory notes the focus counter when it is called; the function it returns later builds the
 * store, the panel and the connections to the assets store. The store asks for an export path
 * through a callback, which runs the save dialog or, in scripted mode, returns a path without one.
 */
#include "invites/InviteSidePanel.h"

#include "assets/AssetsStore.h"
#include "client/LaunchArgs.h"
#include "client/SessionPeriodToken.h"
#include "client/TextClipboard.h"
#include "invites/InvitePanel.h"
#include "invites/InviteStore.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

QFileDialog *makeInviteExportDialog(QWidget *parent, const QString &fileName)
{
    auto *dialog = new QFileDialog(parent, QStringLiteral("导出邀请二维码"));
    dialog->setObjectName(QStringLiteral("invite.export.dialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setMimeTypeFilters({QStringLiteral("image/png")});
    // A name typed without an extension gets ".png".
    dialog->setDefaultSuffix(QStringLiteral("png"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("导出"));
    dialog->selectFile(fileName);
    return dialog;
}

std::optional<QString> exportInviteQR(const QString &fileName, bool scriptedMode, QWidget *parent)
{
    if (scriptedMode)
        return scriptedInviteExportPath(fileName);
    // exec() runs an event loop in which the parent may be destroyed together with the dialog. The
    // QPointer then turns null and the export counts as cancelled.
    QPointer<QFileDialog> dialog = makeInviteExportDialog(parent ? parent : QApplication::activeWindow(), fileName);
    const int result = dialog->exec();
    if (!dialog)
        return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    // Deleted here, or it would stay with its parent after each export; the chosen files were
    // copied out first.
    delete dialog;
    if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    return files.first();
}

QWidget *makeInviteSidePanel(AssetsStore *assets, std::shared_ptr<InviteService> service, Clock *clock,
                             bool scriptedMode, QWidget *parent, std::optional<int> tickAtSwitch)
{
    // Has to be owned by a shared_ptr: create and resend lock weak_from_this to keep the store
    // alive while they wait.
    auto store = std::make_shared<InviteStore>(std::move(service), clock);
    store->setPeriodToken(SessionPeriod::token());
    auto *panel = new InvitePanel(store, assets ? assets->accounts() : QList<TPAccount>(), clock, parent);
    const QPointer<InvitePanel> owner = panel;
    // The store can outlive the panel during a request, so the callback holds the panel weakly and
    // passes no parent once it has gone.
    store->setExportPicker([owner, scriptedMode](const QString &name) {
        return exportInviteQR(name, scriptedMode, owner ? owner->window() : nullptr);
    });
    if (!assets)
        return panel;
    // With the panel as context, the connection ends when either side is destroyed.
    QObject::connect(assets, &AssetsStore::accountsChanged, panel, [panel, assets]() { panel->setAccounts(assets->accounts()); });
    QObject::connect(assets, &AssetsStore::inviteFocusTickChanged, panel, [panel]() { panel->focusRequested(); });
    // A counter of 3 noted at the switch and 4 now means a request came in between. The flash
    // waits for the event loop, so the caller can place the panel first.
    if (tickAtSwitch && *tickAtSwitch != assets->inviteFocusTick()) {
        // Raised as the tab was chosen, before the panel existed.
        QTimer::singleShot(0, panel, [panel]() { panel->focusRequested(); });
    }
    return panel;
}

std::function<QWidget *(QWidget *parent)> inviteSidePanelFactory(AssetsStore *assets,
                                                                  std::shared_ptr<InviteService> service, Clock *clock,
                                                                  bool scriptedMode)
{
    // Read now, not inside the lambda, where it would always equal the current value.
    const int tick = assets ? assets->inviteFocusTick() : 0;
    // If the assets store has gone by then, the panel is made without accounts or connections.
    QPointer<AssetsStore> source = assets;
    return [source, tick, service, clock, scriptedMode](QWidget *parent) -> QWidget * {
        return makeInviteSidePanel(source.data(), service, clock, scriptedMode, parent, tick);
    };
}

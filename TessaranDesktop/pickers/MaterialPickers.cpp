/*
 * Puts together the model and the sheet of each material picker and opens the sheet window-modal,
 * so a caller deals with one returned QDialog. The three present functions share one closing path,
 * which disposes of the sheet and then reports back. The avatar and voice sheets also receive the
 * opener of the materials sheet; openMaterialsForPicker runs such an opener and sees to it that
 * the reload afterwards happens at most once.
 */
#include "pickers/MaterialPickers.h"

#include "assets/AssetsStore.h"
#include "assets/ScenePicking.h"
#include "client/LaunchArgs.h"
#include "client/PeriodMode.h"
#include "client/Spawn.h"
#include "pickers/AvatarVoiceSheet.h"
#include "pickers/ReferenceSheet.h"
#include "pickers/VoicePickSheet.h"

#include <QCoreApplication>
#include <QDialog>
#include <QTimer>

namespace {

// Shows the sheet window-modal; when it has finished it goes on a later turn
// and onClosed runs.
QDialog *present(QDialog *sheet, std::function<void()> onClosed)
{
    QObject::connect(sheet, &QDialog::finished, sheet, [sheet, onClosed = std::move(onClosed)]() {
        sheet->hide();
        sheet->deleteLater();
        // The application object is the timer's context, not the sheet: the sheet is already
        // marked for deletion, and a timer tied to it could be dropped with it.
        if (onClosed)
            QTimer::singleShot(0, QCoreApplication::instance(), onClosed);
    });
    sheet->open();
    return sheet;
}

} // namespace

QDialog *openMaterialsForPicker(QWidget *parent, const MaterialsSheetOpener &opener,
                                std::shared_ptr<AssetsStore> &assets,
                                const std::function<std::shared_ptr<AssetsStore>()> &makeAssets, quint64 avatarId,
                                QObject *context, std::function<void()> reload)
{
    // assets refers to the caller's own pointer, so a store made here is kept and used again by a
    // later call.
    if (!assets && makeAssets)
        assets = makeAssets();
    // The load is started, not awaited: the materials sheet opens while the digital humans are
    // still being read.
    if (assets)
        spawn(assets->load(AssetsTab::avatar), "MaterialPickers.assetsLoad");
    if (!opener)
        return nullptr;
    QDialog *sheet = opener(parent, assets, avatarId);
    if (!sheet)
        return nullptr;
    // Both connections below share this one holder, so finished followed by destroyed reloads
    // once.
    auto once = std::make_shared<std::function<void()>>(std::move(reload));
    auto again = [once]() {
        if (!*once)
            return;
        // The function is moved to a local and the holder emptied before the call, so a signal
        // that arrives while reload runs finds nothing left to do.
        const std::function<void()> run = std::move(*once);
        *once = nullptr;
        run();
    };
    // context is the receiver: once it is destroyed Qt drops both connections and reload no longer
    // runs.
    QObject::connect(sheet, &QDialog::finished, context, again);
    QObject::connect(sheet, &QObject::destroyed, context, again);
    return sheet;
}

QDialog *presentAvatarPicker(QWidget *parent, VideoLaunchStore *store, const VideoRowRef &target,
                             const MaterialPickerContext &context, std::function<void()> onClosed)
{
    auto *model = new AvatarPickerModel(store, target, context.video);
    auto *sheet = new AvatarVoiceSheet(model, context.assets, context.openMaterials,
                                       requiredMode(context.scriptedMode, "AvatarVoiceSheet"), parent);
    return present(sheet, std::move(onClosed));
}

QDialog *presentReferencePicker(QWidget *parent, VideoLaunchStore *store, const VideoRowRef &target,
                                ReferenceFocus focus, const MaterialPickerContext &context,
                                std::function<void()> onClosed)
{
    auto *model = new ReferencePickerModel(store, target, focus, context.video, context.accounts, &pickSceneImageFile,
                                           launchArgumentValue(QStringLiteral("-uiTestRefLink")), context.assets);
    auto *sheet = new ReferenceSheet(model, *Clock::required(store->clock(), "ReferenceSheet"),
                                     requiredMode(context.scriptedMode, "ReferenceSheet"), parent);
    return present(sheet, std::move(onClosed));
}

QDialog *presentVoicePicker(QWidget *parent, VideoLaunchStore *store, const VideoRowRef &target,
                            const MaterialPickerContext &context, std::function<void()> onClosed)
{
    auto *model = new VoicePickerModel(store, target, context.video);
    auto *sheet = new VoicePickSheet(model, context.assets, context.openMaterials, parent);
    return present(sheet, std::move(onClosed));
}

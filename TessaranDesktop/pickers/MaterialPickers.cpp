#include "pickers/MaterialPickers.h"

#include "assets/AssetsStore.h"
#include "assets/ScenePicking.h"
#include "client/LaunchArgs.h"
#include "client/Spawn.h"
#include "pickers/AvatarVoiceSheet.h"
#include "pickers/ReferenceSheet.h"
#include "pickers/VoicePickSheet.h"

#include <QCoreApplication>
#include <QDialog>
#include <QTimer>

namespace {

MaterialsSheetOpener &openerSlot()
{
    static MaterialsSheetOpener opener;
    return opener;
}

// Shows the sheet window-modal; when it has finished it goes on a later turn
// and onClosed runs.
QDialog *present(QDialog *sheet, std::function<void()> onClosed)
{
    QObject::connect(sheet, &QDialog::finished, sheet, [sheet, onClosed = std::move(onClosed)]() {
        sheet->hide();
        sheet->deleteLater();
        if (onClosed)
            QTimer::singleShot(0, QCoreApplication::instance(), onClosed);
    });
    sheet->open();
    return sheet;
}

} // namespace

void setMaterialsSheetOpener(MaterialsSheetOpener opener)
{
    openerSlot() = std::move(opener);
}

const MaterialsSheetOpener &materialsSheetOpener()
{
    return openerSlot();
}

QDialog *openMaterialsForPicker(QWidget *parent, const MaterialsSheetOpener &opener,
                                std::shared_ptr<AssetsStore> &assets,
                                const std::function<std::shared_ptr<AssetsStore>()> &makeAssets, quint64 avatarId,
                                QObject *context, std::function<void()> reload)
{
    if (!assets && makeAssets)
        assets = makeAssets();
    if (assets)
        spawn(assets->load(AssetsTab::avatar), "MaterialPickers.assetsLoad");
    if (!opener)
        return nullptr;
    QDialog *sheet = opener(parent, assets, avatarId);
    if (!sheet)
        return nullptr;
    auto once = std::make_shared<std::function<void()>>(std::move(reload));
    auto again = [once]() {
        if (!*once)
            return;
        const std::function<void()> run = std::move(*once);
        *once = nullptr;
        run();
    };
    QObject::connect(sheet, &QDialog::finished, context, again);
    QObject::connect(sheet, &QObject::destroyed, context, again);
    return sheet;
}

QDialog *presentAvatarPicker(QWidget *parent, VideoLaunchStore *store, const VideoRowRef &target,
                             std::shared_ptr<VideoService> service, std::function<void()> onClosed)
{
    auto *model = new AvatarPickerModel(store, target, std::move(service));
    auto *sheet = new AvatarVoiceSheet(model, &makeAssetsStore, parent);
    sheet->openMaterials = materialsSheetOpener();
    return present(sheet, std::move(onClosed));
}

QDialog *presentReferencePicker(QWidget *parent, VideoLaunchStore *store, const VideoRowRef &target,
                                ReferenceFocus focus, std::shared_ptr<VideoService> service,
                                std::shared_ptr<AccountsService> accounts, std::function<void()> onClosed)
{
    auto *model = new ReferencePickerModel(store, target, focus, std::move(service), std::move(accounts),
                                           &pickSceneImageFile, launchArgumentValue(QStringLiteral("-uiTestRefLink")),
                                           &makeAssetsStore);
    auto *sheet = new ReferenceSheet(model, parent);
    return present(sheet, std::move(onClosed));
}

QDialog *presentVoicePicker(QWidget *parent, VideoLaunchStore *store, const VideoRowRef &target,
                            std::shared_ptr<VideoService> service, std::function<void()> onClosed)
{
    auto *model = new VoicePickerModel(store, target, std::move(service));
    auto *sheet = new VoicePickSheet(model, &makeAssetsStore, parent);
    sheet->openMaterials = materialsSheetOpener();
    return present(sheet, std::move(onClosed));
}

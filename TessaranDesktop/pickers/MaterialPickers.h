#pragma once

#include "videolaunch/VideoRowRef.h"

#include <functional>
#include <memory>
#include <optional>

class AccountsService;
class AssetsStore;
class QDialog;
class QWidget;
class VideoLaunchStore;
class VideoService;

// Opens the avatar materials sheet of one digital human at its voice section,
// window-modal over parent, over the period's assets store, and returns it
// (null when none opened). The avatar and voice pickers' "+ 现场录音色" call it
// and read their lists again once that sheet is finished or gone.
using MaterialsSheetOpener =
    std::function<QDialog *(QWidget *parent, std::shared_ptr<AssetsStore> assets, quint64 avatarId)>;

// What the material pickers read through and open besides their row, all of
// the sign-in period (the root view fills it): its video and accounts
// services, its assets store (asked for on first use: the scene uploads and
// the digital humans the materials sheet reads) and the materials sheet
// (unset: "+ 现场录音色" opens nothing).
struct MaterialPickerContext
{
    std::shared_ptr<VideoService> video;
    std::shared_ptr<AccountsService> accounts;
    std::function<std::shared_ptr<AssetsStore>()> assets;
    MaterialsSheetOpener openMaterials;
    // The period's mode (required): no cover picture loads in the scripted
    // one.
    std::optional<bool> scriptedMode;
};

// The three material pickers of a launch row. Each opens its sheet
// window-modal over `parent` for the row `target` of `store` and returns it
// at once; `onClosed` runs on the main thread after the sheet has closed.
// What a picker saves outlives its sheet and touches only the store.
QDialog *presentAvatarPicker(QWidget *parent, VideoLaunchStore *store, const VideoRowRef &target,
                             const MaterialPickerContext &context, std::function<void()> onClosed = {});
QDialog *presentReferencePicker(QWidget *parent, VideoLaunchStore *store, const VideoRowRef &target,
                                ReferenceFocus focus, const MaterialPickerContext &context,
                                std::function<void()> onClosed = {});
QDialog *presentVoicePicker(QWidget *parent, VideoLaunchStore *store, const VideoRowRef &target,
                            const MaterialPickerContext &context, std::function<void()> onClosed = {});

// Opens the materials sheet for avatarId through opener over assets (made by
// makeAssets when still null; its digital humans are read for the sheet) and
// runs reload once, when that sheet is finished or gone. Returns the sheet,
// null when none opened.
QDialog *openMaterialsForPicker(QWidget *parent, const MaterialsSheetOpener &opener,
                                std::shared_ptr<AssetsStore> &assets,
                                const std::function<std::shared_ptr<AssetsStore>()> &makeAssets, quint64 avatarId,
                                QObject *context, std::function<void()> reload);

#include "pickers/MaterialPickers.h"

#include <QDialog>

// Filled in by the picker sheets.
QDialog *presentAvatarPicker(QWidget *, VideoLaunchStore *, const VideoRowRef &, std::shared_ptr<VideoService>,
                             std::function<void()>)
{
    return nullptr;
}

QDialog *presentReferencePicker(QWidget *, VideoLaunchStore *, const VideoRowRef &, ReferenceFocus,
                                std::shared_ptr<VideoService>, std::shared_ptr<AccountsService>, std::function<void()>)
{
    return nullptr;
}

QDialog *presentVoicePicker(QWidget *, VideoLaunchStore *, const VideoRowRef &, std::shared_ptr<VideoService>,
                            std::function<void()>)
{
    return nullptr;
}

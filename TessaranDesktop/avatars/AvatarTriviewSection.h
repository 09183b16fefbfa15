#pragma once

#include "avatars/AvatarFlowSection.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AssetsStore;
class AvatarSetsSection;
class AvatarSetsStore;
class LabelButton;
class QHBoxLayout;
class TriviewFilePicker;

// The help text of the three-photo upload.
QString triviewHelpText();

// The three-photo block of the materials sheet ("asheet.section.triview"):
// the avatar's material sets (AvatarSetsSection), the three photos picked,
// "选三张上半身照" (or "重新选"), "上传三张上半身" and the help text. The photos
// go to the assets store's one upload flow; once they are uploaded the sets
// store reloads. It tells the sheet its messages, the uploads it starts and
// when the sheet should refresh, and is refreshed by the sheet with the rest.
// voiceTakeHeld: whether a voice take is on its way to the flow, which
// nothing may take the place of.
class AvatarTriviewSection final : public AvatarFlowSection
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarTriviewSection)

public:
    static QString incompletePickText();

    // scriptedMode: the period's mode, handed to the sets' thumbnails.
    AvatarTriviewSection(AssetsStore *store, std::shared_ptr<AvatarSetsStore> sets, quint64 avatarId,
                         TriviewFilePicker *picker, std::function<bool()> voiceTakeHeld, bool scriptedMode,
                         QWidget *parent = nullptr);
    ~AvatarTriviewSection() override;

    // Actions.
    void pick();
    void upload();

    void refresh();

private:
    QPointer<AssetsStore> m_store;
    std::shared_ptr<AvatarSetsStore> m_sets;
    quint64 m_avatarId;
    TriviewFilePicker *m_picker;
    std::function<bool()> m_voiceTakeHeld;

    AvatarSetsSection *m_setsSection = nullptr;
    QWidget *m_picked = nullptr;
    QHBoxLayout *m_pickedCells = nullptr;
    QStringList m_pickedShown;
    LabelButton *m_pick = nullptr;
    LabelButton *m_upload = nullptr;
};

#pragma once

#include "ui/Sheet.h"
#include "pickers/AvatarVoiceSheet.h"
#include "pickers/VoicePickerModel.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class LabelButton;
class QLabel;
class MediaPlayerHandle;
class QUrl;
class QScrollArea;
class QStackedWidget;

// The voice picker sheet of one launch row: the voices of the row's digital
// human numbered in list order, a sample preview (one player, stopped when
// the sheet hides; its end and failures are not observed), setting a voice as
// the account's default, and "+ 现场录音色" (the materials sheet, after which
// the voices are read again). Window-modal; never closes itself.
class VoicePickSheet final : public Sheet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VoicePickSheet)

public:
    using MakeAssets = AvatarVoiceSheet::MakeAssets;

    // How samples sound: play replaces what plays; stop silences it. Empty
    // members: one QMediaPlayer with a QAudioOutput (client/MediaEngine.h),
    // made on first play.
    struct SamplePlayback
    {
        std::function<void(const QUrl &)> play;
        std::function<void()> stop;
    };

    // Takes ownership of model. openMaterials opens the materials sheet
    // (none: "+ 现场录音色" opens nothing).
    VoicePickSheet(VoicePickerModel *model, MakeAssets makeAssets, MaterialsSheetOpener openMaterials,
                   QWidget *parent = nullptr, SamplePlayback playback = {});
    ~VoicePickSheet() override;

    VoicePickerModel *model() const { return m_model; }
    const std::shared_ptr<AssetsStore> &assets() const { return m_assets; }
    QDialog *materialsSheet() const { return m_materials; }
    quint64 playingId() const { return m_playingId; }
    // The default player (none until the first sample played).
    MediaPlayerHandle *player() const { return m_player.get(); }

    void togglePlay(const AvatarVoiceAsset &voice);
    void stopPlayback();
    void openRecorder();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();

    VoicePickerModel *m_model;
    MakeAssets m_makeAssets;
    MaterialsSheetOpener m_openMaterials;
    SamplePlayback m_playback;
    std::shared_ptr<AssetsStore> m_assets;
    QPointer<QDialog> m_materials;
    std::unique_ptr<MediaPlayerHandle> m_player;
    quint64 m_playingId = 0;

    QStackedWidget *m_body = nullptr;
    QWidget *m_loadingPage = nullptr;
    QLabel *m_emptyLine = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_errorLine = nullptr;
    LabelButton *m_addVoice = nullptr;
    QLabel *m_addNote = nullptr;
};

#pragma once

#include "avatars/AudioRecorder.h"
#include "avatars/MicrophoneAccess.h"
#include "avatars/TriviewFilePicker.h"
#include "avatars/VoicePreviewPlayer.h"
#include "ui/Sheet.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AssetsStore;
class AvatarOutfitsSection;
class AvatarOutfitsStore;
class AvatarSetsStore;
class AvatarTriviewSection;
class AvatarVoiceSection;
class Clock;
class LabelButton;
class MaterialDeleteConfirm;
class ElidedLabel;
class QAbstractButton;
class QLabel;
class QScrollArea;

// The materials sheet of one avatar: its material sets with the three-photo
// upload, its outfits and its voice (recorded or picked as a file), over the
// assets store's one upload flow, the given sets store and an outfits store
// of its own. A window-modal QDialog, 620 wide, identifiers "asheet.*".
// It holds the header with the title, the sections one below the other in a
// scroll area (AvatarTriviewSection, AvatarOutfitsSection and
// AvatarVoiceSection, scrolled to the voice when opened for it), the footer
// with the status line and "完成", and the delete confirmations laid over it;
// it hands the sections the stores and parts they work with, shows their
// messages in the status line and counts the recording's seconds on its clock.
//
// While a three-photo or voice upload it started for its avatar is uploading
// or processing, it cannot be closed (buttons, Escape, the window's close and
// reject() are refused). Every other way out stops and discards a running
// recording. Escape cancels the delete confirmation on top, if any, first.
// Work it starts (uploads, outfit changes, deletions) continues after it
// closes, against the stores alone. Recordings it made are deleted once their
// submission ends or they are discarded.
class AvatarAssetsSheet final : public Sheet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarAssetsSheet)

public:
    enum class Focus { triview, outfit, voice };
    static QString focusText(Focus focus);
    static std::optional<Focus> focusFromText(const QString &text);

    // What the sheet works with besides the stores; defaultParts() fills in
    // the program's own (scripted ones in the scripted mode), the outfits
    // over the store's video service when it serves them.
    struct Parts
    {
        std::unique_ptr<TriviewFilePicker> picker;
        std::shared_ptr<AudioRecorder> recorder;
        std::shared_ptr<MicrophoneAccess> microphone;
        std::unique_ptr<VoicePreviewPlayer> player;
        std::shared_ptr<AvatarOutfitsStore> outfits;
        std::function<std::optional<qint64>(const QUrl &)> duration;
        // Counts the recording's seconds (required: the period's clock).
        Clock *clock = nullptr;
        // The period's mode (required): the scripted parts and thumbnails
        // that load no picture in the scripted one.
        std::optional<bool> scriptedMode;
    };
    // The program's parts on clock, scripted ones when scriptedMode is true.
    static Parts defaultParts(AssetsStore *store, Clock *clock, bool scriptedMode);

    static constexpr int kWidth = 620;
    static constexpr int kTickMs = 1000;

    // sets: the caller's sets store (when null, a new one over the store's
    // video service when it serves sets). Parts left empty take the defaults.
    AvatarAssetsSheet(AssetsStore *store, std::shared_ptr<AvatarSetsStore> sets, quint64 avatarId, Focus focus,
                      Parts parts, QWidget *parent = nullptr);
    ~AvatarAssetsSheet() override;

    quint64 avatarId() const { return m_avatarId; }
    Focus initialFocus() const { return m_focus; }
    AvatarSetsStore *sets() const { return m_sets.get(); }
    AvatarOutfitsStore *outfits() const { return m_outfits.get(); }
    VoicePreviewPlayer *voicePreview() const;
    bool isRecording() const;
    // A stopped take is being finished and not yet handed to the store.
    bool isFinishingTake() const;
    int recordingElapsed() const;
    const std::optional<QString> &deviceError() const { return m_deviceError; }
    // Close refused: an upload this sheet started for its avatar runs.
    bool isBusy() const;
    // Any upload of the store runs (picks and uploads refuse).
    bool flowBusy() const;

    // Actions.
    void closeSheet();
    void pickTriview();
    void uploadTriview();
    void pickOutfit();
    void toggleRecording();
    void pickVoiceFile();
    // One second of the recording's count.
    void tick();

    void reject() override;
    void done(int result) override;

    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *voiceBlock() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void scheduleTick();
    void leave();
    void scheduleVoiceFocus();
    void appear();
    void setDeviceError(std::optional<QString> text);
    void noteUploadStarted();
    void refresh();
    void refreshStatus();
    void refreshConfirms();
    QWidget *makeHeader();
    QWidget *makeFooter();

    QPointer<AssetsStore> m_store;
    std::shared_ptr<AvatarSetsStore> m_sets;
    std::shared_ptr<AvatarOutfitsStore> m_outfits;
    quint64 m_avatarId;
    Focus m_focus;
    // Shared by the three-photo, outfit and voice picks.
    std::unique_ptr<TriviewFilePicker> m_picker;

    std::optional<QString> m_deviceError;
    // Generation of the flow this sheet started, for isBusy.
    bool m_startedUpload = false;
    bool m_appeared = false;
    bool m_left = false;
    bool m_pinVoice = false;

    Clock *m_clock = nullptr;
    bool m_scriptedMode = false;
    // The next second of the recording's count, while the sheet is shown.
    quint64 m_tickId = 0;
    QScrollArea *m_scroll = nullptr;
    ElidedLabel *m_title = nullptr;
    QAbstractButton *m_close = nullptr;
    LabelButton *m_done = nullptr;
    QWidget *m_status = nullptr;
    QLabel *m_statusText = nullptr;
    QWidget *m_statusSpinner = nullptr;
    AvatarTriviewSection *m_triview = nullptr;
    AvatarOutfitsSection *m_outfitsSection = nullptr;
    AvatarVoiceSection *m_voice = nullptr;
    MaterialDeleteConfirm *m_setConfirm = nullptr;
    MaterialDeleteConfirm *m_outfitConfirm = nullptr;
};

// Opens the materials sheet of avatarId window-modal over parent (deleted
// when closed) and returns it; none without a store (the period's already
// gone). sets: the caller's sets store, or null for a new one.
AvatarAssetsSheet *presentAvatarAssetsSheet(QWidget *parent, AssetsStore *store, std::shared_ptr<AvatarSetsStore> sets,
                                            quint64 avatarId, AvatarAssetsSheet::Focus focus, bool scriptedMode);

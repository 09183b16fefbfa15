#pragma once

#include "accounts/TPAccount.h"
#include "client/Clock.h"
#include "client/Lifetime.h"
#include "persona/AccountPrefsStore.h"
#include "videolaunch/VideoLaunchStore.h"
#include "videolaunch/VideoRowRef.h"
#include "videoservice/GenPrefsLedger.h"
#include "videoservice/VideoRecords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class BalanceCenter;
class VideoService;

// The state of one account's generation-preferences editor. It owns a
// private launch store over a placeholder copy source, whose one row carries
// the account's defaults, digital-human label and reference state; the
// material pickers work on that row. Main thread only; the view owns it and
// the store dies with it. A save outlives it, not the sign-in period: its
// calls finish and onSaved still runs, what it would write here is dropped;
// sign-out cancels it (nothing more is sent, onSaved does not run). When the
// account's record could not be read the editor says so, and a save reads
// it again first (or is refused).
class PrefsBodyModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PrefsBodyModel)

public:
    using RefKind = AccountPrefsStore::RefKind;

    // balance: handed to the launch store (the period's). onSaved runs after
    // a successful save, also after the editor is gone (see above).
    PrefsBodyModel(TPAccount account, std::shared_ptr<VideoService> video, Clock *clock, BalanceCenter &balance,
                   std::function<void()> onSaved = {}, QObject *parent = nullptr);
    ~PrefsBodyModel() override;

    const TPAccount &account() const { return m_account; }
    const std::shared_ptr<VideoService> &video() const { return m_video; }
    VideoLaunchStore *store() const { return m_store.get(); }
    const QList<AvatarItem> &avatars() const { return m_avatars; }
    const QList<AvatarVoiceAsset> &voices() const { return m_voices; }
    bool saving() const { return m_saving; }
    const std::optional<QString> &errorLine() const { return m_errorLine; }
    const std::optional<VideoRowRef> &avatarTarget() const { return m_avatarTarget; }
    const std::optional<VideoRowRef> &refTarget() const { return m_refTarget; }
    const std::optional<VideoRowRef> &voiceTarget() const { return m_voiceTarget; }

    // Derived from the store's first row.
    std::optional<VideoLaunchStore::Row> row() const;
    GenPrefs prefs() const;
    std::optional<VideoRowRef> rowRef() const;
    QString avatarTitle() const;
    std::optional<QString> avatarStatus() const;
    QString faceLabel() const;
    QString voiceLabel() const;
    QString refStatus() const;
    RefKind refKind() const;

    // The store's reload, the avatar list, the current avatar's voices.
    // Called once when the editor is shown.
    void start();
    // Re-reads the voices of the current digital human (after the voice
    // picker closed). Of overlapping reads an answer applies only when no
    // later-started read has applied.
    void reloadVoices();
    QCoro::Task<void> loadVoices();

    // Picker buttons: set the target when there is a row.
    void openAvatarPicker();
    void openRefPicker();
    void openVoicePicker();
    void clearAvatarTarget();
    void clearRefTarget();
    void clearVoiceTarget();

    void save();
    void cancel();

    // The texts as functions of their inputs (the members above apply them).
    static QString avatarTitleFor(const GenPrefs &prefs, const QList<AvatarItem> &avatars);
    static std::optional<QString> avatarStatusFor(const GenPrefs &prefs, const QList<AvatarItem> &avatars);
    static QString faceLabelFor(const GenPrefs &prefs, const QList<AvatarItem> &avatars);
    static QString voiceLabelFor(const GenPrefs &prefs, const QList<AvatarVoiceAsset> &voices, const QString &avatarLabel);
    static QString refStatusFor(const std::optional<VideoLaunchStore::Row> &row);

Q_SIGNALS:
    // "取消".
    void cancelled();
    // Anything the editor shows changed (its own state or the store's).
    void changed();
    void targetsChanged();

private:
    std::function<void()> m_onSaved;
    QCoro::Task<void> runLoad();
    QCoro::Task<void> runSave(GenPrefsLedger::Change change, GenPrefs shown);

    Lifetime m_lifetime;

    TPAccount m_account;
    std::shared_ptr<VideoService> m_video;
    std::unique_ptr<VideoLaunchStore> m_store;
    QList<AvatarItem> m_avatars;
    QList<AvatarVoiceAsset> m_voices;
    std::optional<VideoRowRef> m_avatarTarget;
    std::optional<VideoRowRef> m_refTarget;
    std::optional<VideoRowRef> m_voiceTarget;
    bool m_saving = false;
    std::optional<QString> m_errorLine;
    bool m_started = false;
    quint64 m_voiceReadsStarted = 0;
    quint64 m_voiceReadApplied = 0;
};

#pragma once

#include "accounts/TPAccount.h"
#include "client/Lifetime.h"
#include "videoservice/VideoRecords.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class VideoService;

// The batch preferences of a selection of accounts: reads every account's
// generation preferences and the digital human it would use (at most 4
// reads at a time), names the accounts that cannot be written in a skip
// line, holds one digital-human and one reference policy for all, writes
// them to the eligible accounts (at most 4 writes at a time) and reports
// the outcome in a result line. Main thread only.
//
// Shared by the sheet and its apply run: a run keeps the store alive and
// carries the store's token; destroying the last holder ends its work.
class BatchPrefsStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BatchPrefsStore)

public:
    enum class AvatarChoice { own, unified };
    enum class RefChoice { video, scene, keep };

    struct SceneEntry
    {
        SceneItem item;
        // "user-" and the scene id.
        QString id() const;
        bool operator==(const SceneEntry &) const = default;
    };

    static constexpr int concurrency = 4;

    BatchPrefsStore(QList<TPAccount> accounts, std::shared_ptr<VideoService> video, QObject *parent = nullptr);
    ~BatchPrefsStore() override;

    const QList<TPAccount> &accounts() const { return m_accounts; }
    AvatarChoice avatarChoice() const { return m_avatarChoice; }
    RefChoice refChoice() const { return m_refChoice; }
    std::optional<quint64> chosenAvatarId() const { return m_chosenAvatarId; }
    std::optional<quint64> chosenRefVideoId() const { return m_chosenRefVideoId; }
    const std::optional<QString> &selectedSceneKey() const { return m_selectedSceneKey; }
    bool loading() const { return m_loading; }
    bool applying() const { return m_applying; }
    const QList<AvatarItem> &readyAvatars() const { return m_readyAvatars; }
    const QList<RefItem> &refVideos() const { return m_refVideos; }
    const QList<SceneEntry> &scenes() const { return m_scenes; }
    const std::optional<QString> &resultLine() const { return m_resultLine; }
    int lastFailedCount() const { return m_lastFailedCount; }

    void setAvatarChoice(AvatarChoice choice);
    void setRefChoice(RefChoice choice);
    void setChosenAvatarId(std::optional<quint64> id);
    void setChosenRefVideoId(std::optional<quint64> id);
    void setSelectedSceneKey(std::optional<QString> key);

    // Derived on every call.
    std::optional<AvatarItem> chosenAvatar() const;
    std::optional<RefItem> selectedRefVideo() const;
    std::optional<SceneEntry> selectedScene() const;
    bool isSkipped(const TPAccount &account) const;
    QList<TPAccount> skippedAccounts() const;
    QList<TPAccount> eligibleAccounts() const;
    std::optional<QString> skipLine() const;

    // Reads everything the sheet shows; a second load while one runs is
    // refused. Never throws.
    QCoro::Task<void> load();
    // Writes the choices, as they are when it starts, to the accounts
    // eligible then; refused while one runs. Never throws.
    QCoro::Task<void> apply();

Q_SIGNALS:
    // Any published field changed.
    void changed();

private:
    // The preferences (none when unread) and resolved avatar of one account.
    struct AccountRead
    {
        quint64 id = 0;
        std::optional<GenPrefs> prefs;
        quint64 avatarId = 0;
    };
    // One write's choices.
    struct WritePlan
    {
        std::optional<quint64> avatarId;
        std::optional<quint64> refVideoId;
        std::optional<SceneItem> scene;
    };

    QCoro::Task<AccountRead> readAccount(quint64 id);
    QCoro::Task<bool> writeAccount(quint64 id, GenPrefs prefs, WritePlan plan);
    QString skipReason(const TPAccount &account) const;

    Lifetime m_lifetime;

    QList<TPAccount> m_accounts;
    std::shared_ptr<VideoService> m_video;
    AvatarChoice m_avatarChoice = AvatarChoice::own;
    RefChoice m_refChoice = RefChoice::video;
    std::optional<quint64> m_chosenAvatarId;
    std::optional<quint64> m_chosenRefVideoId;
    std::optional<QString> m_selectedSceneKey;
    bool m_loading = true;
    bool m_loadRunning = false;
    bool m_applying = false;
    QList<AvatarItem> m_readyAvatars;
    QList<RefItem> m_refVideos;
    QList<SceneEntry> m_scenes;
    std::optional<QString> m_resultLine;
    int m_lastFailedCount = 0;
    QHash<quint64, GenPrefs> m_prefsByAccount;
    QSet<quint64> m_prefsFetchFailed;
    QHash<quint64, quint64> m_resolvedAvatarId;
    QHash<quint64, qint64> m_avatarStatusById;
};

// Item titles and captions of the batch preferences sheet.
QString avatarOptionTitle(const AvatarItem &avatar);
QString avatarOptionCaption(const AvatarItem &avatar);
QString refVideoOptionTitle(const RefItem &ref);
QString refVideoOptionCaption(const RefItem &ref);
QString sceneOptionTitle(const SceneItem &scene);
// A thumbnail seed of an id: the id modulo 2^63, so it is never negative.
qint64 thumbnailSeed(quint64 id);

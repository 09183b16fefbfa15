#pragma once

#include "avatars/MaterialStoreParts.h"
#include "client/Lifetime.h"
#include "client/NewestWins.h"
#include "videoservice/VideoService.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The outfits (full-body front photos) of one avatar. Main thread only.
//
// Operations never throw: a failed list ends in phase failed(text), a failed
// add, set-default or delete in actionError. Changes run one at a time
// (isBusy). An answer that arrives after a reset or a switch to another
// avatar writes nothing (uploading and busyRow are cleared only while they
// still belong to that change); a successful change still awaits
// onAvatarsShouldReload while the store exists. Service calls carry the
// store's lifetime token.
class AvatarOutfitsStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarOutfitsStore)

public:
    static constexpr qsizetype kOutfitLimit = 5;

    using Phase = MaterialListPhase;
    using Callback = OwnerReload;

    explicit AvatarOutfitsStore(std::shared_ptr<AvatarOutfitsServing> service, QObject *parent = nullptr);
    ~AvatarOutfitsStore() override;

    // Published state.
    const Phase &phase() const { return m_phase; }
    const QList<AvatarOutfit> &outfits() const { return m_outfits; }
    quint64 avatarId() const { return m_avatarId; }
    bool uploading() const { return m_uploading; }
    std::optional<quint64> busyRow() const { return m_busyRow; }
    const std::optional<QString> &actionError() const { return m_actionError; }
    const std::optional<AvatarOutfit> &pendingDelete() const { return m_pendingDelete; }
    bool isBusy() const { return m_uploading || m_busyRow.has_value(); }

    // A row's delete control: asks for confirmation of outfit (clearing
    // actionError); refused (false) while the store is busy.
    bool requestDelete(const AvatarOutfit &outfit);
    // The confirmation's cancel action.
    void cancelDelete();

    void setOnAvatarsShouldReload(Callback callback);
    std::shared_ptr<AvatarOutfitsServing> service() const { return m_service; }

    QCoro::Task<void> load(quint64 avatarId);
    QCoro::Task<void> reload();
    // Adds the photo at filePath; an empty name is not sent. At the limit the
    // limit text is shown and nothing is sent.
    QCoro::Task<void> add(QString filePath, QString name);
    QCoro::Task<void> setDefault(AvatarOutfit outfit);
    QCoro::Task<void> confirmDelete();
    void reset();

Q_SIGNALS:
    void phaseChanged();
    void outfitsChanged();
    void avatarIdChanged();
    void uploadingChanged();
    void busyRowChanged();
    void actionErrorChanged();
    void pendingDeleteChanged();

private:
    enum class Change { add, setDefault, remove };

    // filePath and name: for add; outfit: for the others.
    QCoro::Task<void> runChange(Change change, AvatarOutfit outfit, QString filePath, QString name);
    // The reload (while binding is current) and the owner's callback that
    // follow a successful change.
    QCoro::Task<void> afterChange(quint64 binding);

    void setPhase(const Phase &phase);
    void setOutfits(QList<AvatarOutfit> outfits);
    void setAvatarId(quint64 id);
    void setUploading(bool uploading);
    void setBusyRow(std::optional<quint64> row);
    void setActionError(std::optional<QString> text);
    void setPendingDelete(std::optional<AvatarOutfit> outfit);

    Lifetime m_lifetime;
    std::shared_ptr<AvatarOutfitsServing> m_service;
    Callback m_onAvatarsShouldReload;

    Phase m_phase;
    QList<AvatarOutfit> m_outfits;
    quint64 m_avatarId = 0;
    bool m_uploading = false;
    std::optional<quint64> m_busyRow;
    std::optional<QString> m_actionError;
    std::optional<AvatarOutfit> m_pendingDelete;

    // Advanced by reset() and by a load of another avatar.
    quint64 m_binding = 0;
    // The add that uploading belongs to.
    quint64 m_addTicket = 0;
    NewestWins m_reloadOrder;
};

// The user text of a failed outfit call: a business message made
// presentable, else "网络异常,请重试".
QString outfitErrorMessage(const std::exception_ptr &error);
QString outfitErrorMessage(const std::exception &error);
// 已达 5 套上限 · 请先删除旧的
QString outfitLimitMessage();

// The outfits service that is not there: every operation fails with a
// business error, code 5000.
class UnimplementedAvatarOutfitsService final : public AvatarOutfitsServing
{
public:
    QCoro::Task<QList<AvatarOutfit>> listOutfits(quint64 avatarId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<AvatarOutfitUploadResult> addOutfit(quint64 avatarId, QString filePath, QString name,
                                                    CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> setDefaultOutfit(quint64 avatarId, quint64 outfitId, CancelToken cancel = CancelToken()) override;
    QCoro::Task<quint64> deleteOutfit(quint64 avatarId, quint64 outfitId, CancelToken cancel = CancelToken()) override;
};

// A new store over video (the period's) when it serves outfits, else over
// the unimplemented service.
std::shared_ptr<AvatarOutfitsStore> makeAvatarOutfitsStore(std::shared_ptr<VideoService> video);

#pragma once

#include "avatars/MaterialStoreParts.h"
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
// Add, set-default and delete run one at a time (isBusy); uploading and
// busyRow are cleared only while they still belong to the change that set
// them. Service calls carry the store's lifetime token; the rest is as
// AvatarMaterialStore says.
class AvatarOutfitsStore final : public AvatarMaterialStore
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarOutfitsStore)

public:
    static constexpr qsizetype kOutfitLimit = 5;

    explicit AvatarOutfitsStore(std::shared_ptr<AvatarOutfitsServing> service, QObject *parent = nullptr);
    ~AvatarOutfitsStore() override;

    // Published state.
    const QList<AvatarOutfit> &outfits() const { return m_outfits; }
    bool uploading() const { return m_uploading; }
    const std::optional<AvatarOutfit> &pendingDelete() const { return m_pendingDelete; }
    bool isBusy() const { return m_uploading || busyRow().has_value(); }

    // A row's delete control: asks for confirmation of outfit (clearing
    // actionError); refused (false) while the store is busy.
    bool requestDelete(const AvatarOutfit &outfit);

    std::shared_ptr<AvatarOutfitsServing> service() const { return m_service; }

    // Adds the photo at filePath; an empty name is not sent. At the limit the
    // limit text is shown and nothing is sent.
    QCoro::Task<void> add(QString filePath, QString name);
    QCoro::Task<void> setDefault(AvatarOutfit outfit);
    QCoro::Task<void> confirmDelete();
    void reset() override;

Q_SIGNALS:
    void outfitsChanged();
    void uploadingChanged();

private:
    enum class Change { add, setDefault, remove };

    // filePath and name: for add; outfit: for the others.
    QCoro::Task<void> runChange(Change change, AvatarOutfit outfit, QString filePath, QString name);
    // The change's service call; filePath and name: for add, outfitId: for
    // the others.
    static QCoro::Task<void> sendChange(std::shared_ptr<AvatarOutfitsServing> service, Change change, quint64 avatarId,
                                        quint64 outfitId, QString filePath, QString name, CancelToken token);

    QCoro::Task<std::function<void()>> readRows(quint64 avatarId, CancelToken token) override;
    void clearRows() override;
    void clearPendingDelete() override;

    void setOutfits(QList<AvatarOutfit> outfits);
    void setUploading(bool uploading);
    void setPendingDelete(std::optional<AvatarOutfit> outfit);

    std::shared_ptr<AvatarOutfitsServing> m_service;

    QList<AvatarOutfit> m_outfits;
    bool m_uploading = false;
    std::optional<AvatarOutfit> m_pendingDelete;

    // The add that uploading belongs to.
    quint64 m_addTicket = 0;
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

#pragma once

#include "client/Lifetime.h"
#include "videolaunch/VideoRowRef.h"
#include "videoservice/VideoRecords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class VideoLaunchStore;
class VideoService;

// The state of the avatar picker of one launch row: the user's digital
// humans, the picked one (the row's own at first, else the first ready one
// marked default), the save of the choice as the account's default through
// the launch store, and the error line. Main thread only.
//
// Loads carry the model's lifetime token and end with it; a save runs in the
// launch store and outlives the model.
class AvatarPickerModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarPickerModel)

public:
    AvatarPickerModel(VideoLaunchStore *store, VideoRowRef target, std::shared_ptr<VideoService> service,
                      QObject *parent = nullptr);
    ~AvatarPickerModel() override;

    static bool isReady(const AvatarItem &item) { return item.status == 4; }
    // The picture a tile shows: the triview picture, else the default face,
    // else none.
    static std::optional<QString> coverURL(const AvatarItem &item);

    const VideoRowRef &target() const { return m_target; }
    const QList<AvatarItem> &items() const { return m_items; }
    quint64 picked() const { return m_picked; }
    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    const std::optional<QString> &errorLine() const { return m_errorLine; }

    // The opening load (once).
    void start();
    // Reads the list again (after the materials sheet closed).
    void reload();
    QCoro::Task<void> load();
    // A ready digital human becomes the pick.
    void pick(quint64 avatarId);
    // Saves the pick as the account's default and closes; with nothing
    // picked it only closes.
    void save();

Q_SIGNALS:
    void changed();
    void dismissRequested();

private:
    QCoro::Task<void> runSave(quint64 avatarId);

    Lifetime m_lifetime;
    QPointer<VideoLaunchStore> m_store;
    VideoRowRef m_target;
    std::shared_ptr<VideoService> m_service;

    QList<AvatarItem> m_items;
    quint64 m_picked = 0;
    bool m_loading = true;
    bool m_saving = false;
    bool m_started = false;
    std::optional<QString> m_errorLine;
};

// "没存上:" / "没设上:" and the store's trimmed error text, or the fallback
// when the store holds none (or only white space).
QString pickerSaveError(const std::optional<QString> &storeError, const QString &prefix, const QString &fallback);

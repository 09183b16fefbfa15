#pragma once

#include "avatars/AvatarAssetSet.h"
#include "client/Lifetime.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class AvatarSetsStore;
class QHBoxLayout;
class QVBoxLayout;

// "上半身正面 + 上半身左斜 + 上半身右斜 · 单张 ≤50MB · 免费 · 最多 10 套 · 传完自动处理，就绪即可选用"
QString setsGateText();
// "共 3 套 · 到底了"
QString setsFooterText(qsizetype count);
// "上传中", or "上传中 · " + hint.
QString setUploadingText(const QString &hint);

// The material sets block of the materials sheet over one AvatarSetsStore:
// a loading card, an error card with a retry, an empty card, or one row per
// set; then the add button (at most 10 sets), the row of a running upload,
// the footer with the number of sets and the last set-default or delete
// error. It renders again on the next event-loop turn after the store (or
// the upload input) changes. Identifiers begin with "asheet.".
class AvatarSetsSection final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarSetsSection)

public:
    static constexpr qsizetype kSetLimit = 10;

    // scriptedMode: the period's mode (the thumbnails load no picture in the
    // scripted one).
    AvatarSetsSection(AvatarSetsStore *store, bool scriptedMode, QWidget *parent = nullptr);
    ~AvatarSetsSection() override;

    // Whether an upload of the assets store runs, and the sheet's text for it.
    void setUploading(bool uploading, const QString &hint);
    // Renders now (the section renders on its own one turn after a change).
    void refreshNow();

Q_SIGNALS:
    // The add button or the empty card's upload button: add a set.
    void addRequested();

private:
    void scheduleRefresh();
    QWidget *makeRow(const AvatarAssetSet &set, int index);
    // The row's actions: "设为默认" (or a note why not), "重传整套" for a failed set, "删除".
    void addRowActions(QHBoxLayout *items, const AvatarAssetSet &set, const QString &prefix, QWidget *row);
    QWidget *makeStateContent();

    Lifetime m_lifetime;
    QPointer<AvatarSetsStore> m_store;
    bool m_scriptedMode;
    bool m_uploading = false;
    QString m_hint;
    bool m_scheduled = false;
    QVBoxLayout *m_column;
};

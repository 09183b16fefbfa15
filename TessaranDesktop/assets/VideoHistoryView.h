#pragma once

#include "assets/AssetsRecords.h"
#include "assets/VideoHistoryModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class AssetsStore;
class QLabel;
class QListView;

// The video tab of the assets section: the whole task history of the store,
// one drawn row per task (cover, title, status badge, detail line and one
// button), an error banner above, a footer that counts the rows, and an
// empty state. The row buttons report through two signals: the settle
// button of a task frozen for lack of credits, else the row's action.
class VideoHistoryView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoHistoryView)

public:
    static constexpr int kRowHeight = 78;

    explicit VideoHistoryView(AssetsStore *store, QWidget *parent = nullptr);
    ~VideoHistoryView() override;

    VideoHistoryModel *model() const { return m_model; }
    QListView *list() const { return m_list; }
    // The button of a row in the list's viewport coordinates.
    QRect buttonRect(int row) const;

    // The storage host whose videos have snapshot covers (the build's own by
    // default).
    void setSnapshotBucket(const QString &host);

Q_SIGNALS:
    // The settle button of a task frozen for lack of credits.
    void settleRetryRequested(const VideoHistoryRow &row);
    // Any other row's button: its action.
    void actionRequested(const VideoHistoryRow &row, VideoHistoryAction action);

private:
    class Delegate;

    void refresh();
    void pressButton(int row);

    QPointer<AssetsStore> m_store;
    VideoHistoryModel *m_model;
    QWidget *m_error;
    QLabel *m_errorText;
    QWidget *m_empty;
    QLabel *m_emptyTitle;
    QLabel *m_emptyDetail;
    QWidget *m_card;
    QListView *m_list = nullptr;
    QString m_snapshotBucket;
    QLabel *m_footer;
};

#pragma once

#include "videoservice/TaskRecords.h"

#include <QList>
#include <QSet>
#include <QWidget>

class LabelButton;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class VideoBoardStore;

// The composite footer under the task detail: the counts of the batch, a note
// on its compositing, and the composite-one and composite-all buttons. One
// row when it fits, else the texts over the buttons. It follows the store.
class BoardCompositeFooter final : public QWidget
{
    Q_OBJECT

public:
    explicit BoardCompositeFooter(VideoBoardStore &store, QWidget *parent = nullptr);

    // The counts line as plain text (its accessibility value).
    QString countsText() const { return m_countsText; }
    bool isNarrow() const { return m_narrow; }

Q_SIGNALS:
    // The composite-one button was pressed (it is only enabled when ready,
    // and not while a lost composite answer of the task is checked).
    void compositeOneRequested();
    // The composite-all button was pressed.
    void compositeAllRequested(bool goesToOutputs, qint64 count, qint64 estimate);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The batch's rows and ready count without the tasks whose composite
    // answer was lost.
    struct SendableTasks
    {
        QList<TaskListItem> rows;
        qint64 readyCount = 0;
    };
    SendableTasks sendableTasks() const;
    // The tasks whose composite answer was lost (few), and the ready count
    // without them.
    QSet<QString> unsettledComposites() const;
    qint64 sendableReadyCount(const QSet<QString> &unsettled) const;
    void refresh();
    void arrange();

    VideoBoardStore &m_store;
    QString m_countsText;
    bool m_narrow = false;

    QBoxLayout *m_outer = nullptr;
    QHBoxLayout *m_buttonRow = nullptr;
    QLabel *m_counts = nullptr;
    QLabel *m_note = nullptr;
    LabelButton *m_compositeOne = nullptr;
    LabelButton *m_compositeAll = nullptr;
};

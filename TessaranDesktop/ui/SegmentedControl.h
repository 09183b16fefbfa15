#pragma once

#include <QPushButton>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;

// A segmented picker: its choices side by side on a sunken rounded track,
// the chosen one on a raised white face. Each segment is a checkable push
// button (found by its object name) in one exclusive group that reports
// the chosen segment's id; the segments share the width equally. Each
// segment is a stop of the Tab chain, chosen by Space, Return or Enter; the
// arrows move the choice to the next or previous segment. Assistive
// technology reads a segment by its title, its state as "已选" / "未选".
class SegmentedControl final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SegmentedControl)

public:
    explicit SegmentedControl(QWidget *parent = nullptr);

    QPushButton *addSegment(const QString &title, int id, const QString &objectName);
    QButtonGroup *group() const { return m_group; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *m_row;
    QButtonGroup *m_group;
};

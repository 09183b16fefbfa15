#pragma once

#include "video/LaunchRowRules.h"

#include <QList>
#include <QWidget>

class QAbstractButton;

// The launch table's header row ("video.selectall" and the five column
// titles): its six cells placed at the fitted column widths, the copy cell
// taking what is left, like the rows below it.
class LaunchTableHeader final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LaunchTableHeader)

public:
    explicit LaunchTableHeader(QWidget *parent = nullptr);
    ~LaunchTableHeader() override;

    // The select-all box; a click asks to tick or clear every eligible row.
    QAbstractButton *selectAllBox() const;
    // The box for eligible rows of which on are ticked: filled when any is,
    // with a check when all are and a minus when some are; disabled when
    // none is eligible or a submit runs.
    void showSelection(int eligible, int on, bool submitting);
    void setWidths(const LaunchColumnWidths &widths);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class SelectAllBox;

    static constexpr int kPadding = 16;
    static constexpr int kGap = 10;

    static int rowWidth(const LaunchColumnWidths &w);
    int rowHeight() const;
    void place();

    SelectAllBox *m_box = nullptr;
    QList<QWidget *> m_cells;
    LaunchColumnWidths m_widths;
};

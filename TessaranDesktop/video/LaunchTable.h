#pragma once

#include "video/LaunchRowRules.h"

#include <QStyledItemDelegate>
#include <QTableView>

class LaunchRowsModel;

// Paints one cell of a launch row: include check, account, copy, digital
// human, reference and estimate, over the row's fill and followed by a
// divider unless it is the last row.
class LaunchRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LaunchRowDelegate)

public:
    explicit LaunchRowDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Row height without a wrapping failure message.
    static constexpr int baseRowHeight = 62;
};

// The table of launch rows inside the tab's scrolling area: as tall as its
// rows (the area scrolls, not the table), columns laid out by the fitted
// widths with the copy column taking the rest, the highlighted row outlined.
class LaunchTable final : public QTableView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LaunchTable)

public:
    explicit LaunchTable(LaunchRowsModel *model, QWidget *parent = nullptr);

    void setColumnWidths(const LaunchColumnWidths &widths);
    const LaunchColumnWidths &columnWidths() const { return m_widths; }
    // The least width the columns need at their narrowest.
    int minimumColumnsWidth() const;
    // Keeps the height equal to the rows' total height.
    void fitHeight();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyWidths();

    LaunchRowsModel *m_rows;
    LaunchColumnWidths m_widths;
};

#pragma once

#include "client/TextLineCache.h"
#include "video/LaunchRowRules.h"

#include <QHash>
#include <QList>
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
    // The height of a row whose failure message wraps in an estimate column
    // this wide: at least baseRowHeight.
    static int failedRowHeight(const QString &message, int estimateColumnWidth);

private:
    // The cells' lines, laid out once per text, font and width.
    mutable TextLineCache m_texts;
};

// The table of launch rows inside the tab's scrolling area: as tall as its
// rows (the area scrolls, not the table), columns laid out by the fitted
// widths with the copy column taking the rest, the highlighted row outlined.
//
// Row heights are kept per row: a change of some rows measures those rows
// only, a reset or a new estimate column width measures every row, and only
// a row with a failure message measures text (its height kept per message
// at the column's width). The table's height is the kept total.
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
    // Measures every row again and keeps the height equal to their total.
    void fitHeight();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Repaints the rows the change names (the item view repaints its whole
    // viewport for a change of more than one cell).
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;

private:
    void applyWidths();
    // Measures the rows first..last again (the kept heights of the others
    // stay) and fits the table's height.
    void fitRows(int first, int last);
    int measuredHeight(int row);

    LaunchRowsModel *m_rows;
    LaunchColumnWidths m_widths;
    // Each row's height as set, and their sum.
    QList<int> m_heights;
    int m_total = 0;
    // Failure messages' row heights at the estimate column width they were
    // measured at.
    QHash<QString, int> m_messageHeights;
    int m_messageWidth = -1;
};

#pragma once

#include <QAbstractItemView>

// A vertically scrolling grid of painted cards over a list model: no
// selection, no keyboard cursor, no sideways scrolling. Subclasses place the
// cards (visualRect, indexAt), paint them and size the scroll range.
class CardGridView : public QAbstractItemView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardGridView)

public:
    // The vertical scroll bar's fills are kept on the painting thread
    // (keepScrollBarPaintOnThread): it repaints on every frame of a scroll.
    explicit CardGridView(QWidget *parent = nullptr);

    // Scrolls just far enough for the card (or the card a part row belongs
    // to) to show whole.
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection &) const override { return {}; }
};

/*
 * Scrolls a card grid vertically by moving its scroll bar, whose value is the view's vertical
 * offset.
 */
#include "client/CardGridView.h"

#include "client/ScrollBarPaint.h"

#include <QScrollBar>

CardGridView::CardGridView(QWidget *parent)
    : QAbstractItemView(parent)
{
    keepScrollBarPaintOnThread(verticalScrollBar());
}

void CardGridView::scrollTo(const QModelIndex &index, ScrollHint)
{
    if (!index.isValid())
        return;
    // A part's row scrolls by its card's rectangle. With offset 200, a top of -30 gives 170; a
    // bottom of 650 in a 600-high viewport gives 250.
    const QRect rect = visualRect(index.parent().isValid() ? index.parent() : index);
    if (rect.top() < 0)
        verticalScrollBar()->setValue(verticalOffset() + rect.top());
    else if (rect.bottom() > viewport()->height())
        verticalScrollBar()->setValue(verticalOffset() + rect.bottom() - viewport()->height());
}

QModelIndex CardGridView::moveCursor(CursorAction, Qt::KeyboardModifiers)
{
    return currentIndex();
}

int CardGridView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

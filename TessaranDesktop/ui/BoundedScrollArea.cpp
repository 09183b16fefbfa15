/*
 * Reports the content's height, capped at the maximum, as both the preferred and the minimum
 * height, so a layout does not squeeze a short content into scrolling. A filter on the content
 * catches its layout requests and makes the parent layout ask for these hints again.
 */
#include "ui/BoundedScrollArea.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

BoundedScrollArea::BoundedScrollArea(int maxHeight, QWidget *content, QWidget *parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setMaximumHeight(maxHeight);
    setWidget(content);
    content->installEventFilter(this);
}

int BoundedScrollArea::wantedHeight() const
{
    const QWidget *content = widget();
    int height = 0;
    if (content) {
        height = std::max(content->sizeHint().height(), content->minimumSizeHint().height());
        const int width = viewport()->width();
        // Wrapping content can need more height at the current width than its hints say.
        if (content->hasHeightForWidth() && width > 0)
            height = std::max(height, content->heightForWidth(width));
    }
    const QMargins margins = contentsMargins() + viewportMargins();
    // With a maximum of 300 and no margins, content of 120 gives 120 and content of 500 gives 300.
    return std::min(height + margins.top() + margins.bottom(), maximumHeight());
}

QSize BoundedScrollArea::sizeHint() const
{
    return QSize(QScrollArea::sizeHint().width(), wantedHeight());
}

QSize BoundedScrollArea::minimumSizeHint() const
{
    return QSize(QScrollArea::minimumSizeHint().width(), wantedHeight());
}

bool BoundedScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

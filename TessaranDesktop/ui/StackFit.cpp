/*
 * Fixes a stacked widget's height to what its current page needs, after taking the other pages'
 * heights out of its layout.
 */
#include "ui/StackFit.h"

#include <QStackedWidget>

#include <algorithm>

void fitStackToCurrentPage(QStackedWidget *stack)
{
    QWidget *current = stack->currentWidget();
    for (int i = 0; i < stack->count(); ++i) {
        QWidget *page = stack->widget(i);
        QSizePolicy policy = page->sizePolicy();
        const auto wanted = page == current ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        if (policy.verticalPolicy() != wanted) {
            policy.setVerticalPolicy(wanted);
            page->setSizePolicy(policy);
        }
    }
    // An empty stack keeps the height it had.
    if (!current)
        return;
    // A page with minimum and maximum both 40 gives 40, even if its hint is 60.
    const bool fixed = current->minimumHeight() > 0 && current->minimumHeight() == current->maximumHeight();
    const int height = fixed ? current->minimumHeight()
                             : std::max({current->sizeHint().height(), current->minimumSizeHint().height(),
                                         current->minimumHeight()});
    stack->setFixedHeight(height);
}

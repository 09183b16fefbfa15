/*
 * Hosts the review desk as a full page: the constructor builds a ReviewView on the review,
 * accounts, batch and refine stores, lays it out without margins and passes its two requests on as
 * the tab's own signals.
 */
#include "copywriting/CopyReviewTab.h"

#include "copywriting/CopywritingStores.h"
#include "review/ReviewView.h"

#include <QVBoxLayout>

CopyReviewTab::CopyReviewTab(const CopywritingStores &stores, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("copy.page.review"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *desk = new ReviewView(stores.review, stores.accounts, stores.batch, stores.refine, this);
    connect(desk, &ReviewView::launchVideoAsked, this, &CopyReviewTab::launchVideoAsked);
    connect(desk, &ReviewView::goLaunchAsked, this, &CopyReviewTab::goLaunchAsked);
    layout->addWidget(desk);
}

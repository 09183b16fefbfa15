#include "copywriting/CopyReviewTab.h"

#include "copywriting/CopywritingStores.h"
#include "review/ReviewView.h"

#include <QVBoxLayout>

CopyReviewTab::CopyReviewTab(const CopywritingStores &stores, std::function<void()> onLaunchVideo,
                             std::function<void()> onGoLaunch, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("copy.page.review"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ReviewView(stores.review, stores.accounts, stores.batch, std::move(onLaunchVideo),
                                     std::move(onGoLaunch), stores.refine, this));
}

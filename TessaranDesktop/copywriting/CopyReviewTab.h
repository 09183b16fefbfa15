#pragma once

#include <QWidget>

#include <functional>

struct CopywritingStores;

// The copywriting section's review tab: the review desk over the batch's
// texts.
class CopyReviewTab final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopyReviewTab)

public:
    CopyReviewTab(const CopywritingStores &stores, QWidget *parent);

Q_SIGNALS:
    // The desk's way on to making videos, and its way back to the launch
    // form (ReviewView's).
    void launchVideoAsked();
    void goLaunchAsked();
};

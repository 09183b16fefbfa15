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
    // onLaunchVideo: the desk's way on to making videos; onGoLaunch: its
    // way back to the launch form.
    CopyReviewTab(const CopywritingStores &stores, std::function<void()> onLaunchVideo,
                  std::function<void()> onGoLaunch, QWidget *parent);
};

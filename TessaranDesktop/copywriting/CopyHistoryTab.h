#pragma once

#include <QWidget>

#include <functional>

class Clock;
struct CopywritingStores;
struct HistoryRow;

// The copywriting section's history tab: the copy history, which knows the
// section's accounts (their names and subscriptions kept current). Its
// filters sit in the section's header. Without a history store the tab
// stays empty.
class CopyHistoryTab final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopyHistoryTab)

public:
    using RowAction = std::function<void(const HistoryRow &)>;

    // onMakeVideo: a row's "make a video"; onGoRenew: a row's way to renew
    // its account.
    CopyHistoryTab(const CopywritingStores &stores, RowAction onMakeVideo, RowAction onGoRenew, Clock *clock,
                   QWidget *parent);
};

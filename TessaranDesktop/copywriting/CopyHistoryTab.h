#pragma once

#include "copywriting/CopywritingRecords.h"

#include <QWidget>

#include <functional>

class Clock;
struct CopywritingStores;

// The copywriting section's history tab: the copy history, which knows the
// section's accounts (their names and subscriptions kept current). Its
// filters sit in the section's header. Without a history store the tab
// stays empty.
class CopyHistoryTab final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopyHistoryTab)

public:
    CopyHistoryTab(const CopywritingStores &stores, Clock *clock, QWidget *parent);

Q_SIGNALS:
    // A row's "make a video", and a row's way to renew its account
    // (HistoryView's).
    void makeVideoRequested(const HistoryRow &row);
    void renewRequested(const HistoryRow &row);
};

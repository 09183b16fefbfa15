#pragma once

#include "review/RefineServices.h"

class AccountPrefsStore;
class AccountsStore;
class BalanceCenter;
class CopyBatchStore;
class CopyLaunchState;
class HistoryStore;
class LinkInfoStore;
class PictureCache;
class ReviewStore;
class SquareStore;

// The stores the copywriting section reads, handed by the section to its
// tabs. They belong to the root view and outlive the section.
struct CopywritingStores
{
    AccountsStore *accounts = nullptr;
    CopyBatchStore *batch = nullptr;
    ReviewStore *review = nullptr;
    AccountPrefsStore *accountPrefs = nullptr;
    LinkInfoStore *linkInfo = nullptr;
    CopyLaunchState *launch = nullptr;
    BalanceCenter *balance = nullptr;
    // The trending square shown as the square tab (none: the tab stays empty).
    SquareStore *square = nullptr;
    HistoryStore *history = nullptr;
    // What the review desk's and the history's refine dialogs read
    // through (the period's services); none: neither offers refining.
    std::optional<RefineServices> refine;
    // The period's pictures, handed to the square's cards (none: the
    // cache provided to the view's window).
    PictureCache *pictures = nullptr;
    // The period's mode (required): no avatar or cover picture loads in the
    // scripted one.
    std::optional<bool> scriptedMode;
};

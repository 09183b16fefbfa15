#pragma once

#include <memory>

class DashboardView;
class QWidget;

// The panel of the accounts that block batch work, from view's state: its
// header and count, the rows (made a screenful at a time as the list
// scrolls) or their loading block or the empty text, and the footer band.
// made counts the rows the list has made; a fresh list makes at least as
// many as the one before and then counts its own in a new counter.
QWidget *dashboardStuckPanel(DashboardView *view, std::shared_ptr<int> &made);

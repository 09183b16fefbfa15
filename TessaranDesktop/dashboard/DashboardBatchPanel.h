#pragma once

class DashboardView;
class QWidget;

// The running-batches panel of view's state: its header and hint, the
// batch rows (or their loading block, or the empty text) and today's
// settlement bar; each action routes through the view.
QWidget *dashboardBatchPanel(DashboardView *view);

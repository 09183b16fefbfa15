#pragma once

class DashboardView;
class QWidget;

// The row of metric cards of view's state (copy to review, videos running,
// today's outputs and, when there is one, the token card), 13 points apart,
// one height; each card's link routes through the view.
QWidget *dashboardCards(DashboardView *view);

#pragma once

class QStackedWidget;

// Makes the stack exactly as tall as its current page needs (a page whose
// height is fixed: that height; else the larger of its size hints and its
// minimum height), the other pages not counting towards its minimum. Call it
// after each change of the current page or of its content.
void fitStackToCurrentPage(QStackedWidget *stack);

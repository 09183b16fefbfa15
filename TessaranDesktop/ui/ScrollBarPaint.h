#pragma once

class QScrollBar;

// Paints the scroll bar as it paints itself (its style, the control under the
// pointer and the one pressed, a press taken as the bar takes it: the left
// button's, or the middle one's where the style moves the handle to it, on a
// bar with a range), every fill of it kept on the painting thread
// (WidgetPaint's bands): a tall scroll bar's stock look fills a line per
// pixel of its height, which Qt's raster engine otherwise hands to its thread
// pool and waits for, a long wait on a busy machine, and a list that scrolls
// repaints its scroll bar on every frame. The groove, which spans the whole
// bar, is kept as a picture until the bar's size, palette or state change,
// and the handle and the step buttons are painted over it in the style's
// order; the bar's last look is laid down again while nothing it shows
// changed (a list repaints its bars far more often than they change). The
// pixels are the same.
void keepScrollBarPaintOnThread(QScrollBar *bar);

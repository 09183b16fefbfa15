#pragma once

class QWidget;

// A window's pixels, made ready before its first paint. A window's backing
// store is made at its first paint, which then writes each page of it for the
// first time: for a window of the default size some thousand pages, each a
// fault of its own, which the first frame waits for. prepareWindowSurface
// makes the window's native surface and its backing store at the window's
// size at once, and has the kernel map the store's memory in one call
// (MADV_POPULATE_WRITE, from Linux 5.14 on). The store's contents are not
// touched. Where the call is missing, or the store is not a picture in the
// program's memory, the pages are left to the first paint as before.
//
// Call it just before the window is first shown, once its size is set; a
// window that is resized before its first paint gets a new store then.
// Returns whether the store's memory was mapped.
bool prepareWindowSurface(QWidget *window);

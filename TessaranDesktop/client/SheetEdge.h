#pragma once

class QApplication;
class QDialog;

// Every sheet (a dialog window) gets a visible edge: a hairline drawn just
// inside its rim, above its content, so a white sheet never blends into the
// white page under it; the window manager adds its shadow. installSheetEdges
// gives the edge to each dialog the application shows from then on;
// addSheetEdge to one dialog (once).
void installSheetEdges(QApplication *app);
void addSheetEdge(QDialog *dialog);

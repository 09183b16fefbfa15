#pragma once

#include <QDialog>

// The base of the program's sheets (window-modal dialogs opened with
// open()). A sheet has a visible edge: a hairline drawn just inside its rim,
// above its content, so a white sheet never blends into the white page under
// it; the window manager adds its shadow. The edge is a child of the sheet
// kept over the others ("sheet.edge"); clicks pass through it.
class Sheet : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Sheet)

public:
    explicit Sheet(QWidget *parent = nullptr);
    ~Sheet() override;
};

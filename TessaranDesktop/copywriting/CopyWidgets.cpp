/*
 * Builds the outlined text box used by the launch form, as a rounded box with a frameless edit
 * laid inside it.
 */
#include "copywriting/CopyWidgets.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PlainLabel.h"
#include "ui/RoundedBox.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace CopyWidgets {

RoundedBox *textBox(const QString &id, QPlainTextEdit *&edit, QWidget *parent)
{
    auto *box = new RoundedBox(Qt::transparent, 8, parent);
    box->setOutline(DSColor::brand());
    box->setFixedHeight(80);
    auto *layout = new QVBoxLayout(box);
    // The margin keeps the edit off the box's edge, where the outline runs.
    layout->setContentsMargins(1, 1, 1, 1);
    // The edit is a child of the box and is deleted with it, so the caller's pointer is valid only
    // as long as the box.
    edit = new QPlainTextEdit(box);
    edit->setObjectName(id);
    edit->setFont(designFont(12));
    edit->setFrameShape(QFrame::NoFrame);
    // Transparent inside, so the square text area does not cover the
    // rounded outline's corners.
    edit->viewport()->setAutoFillBackground(false);
    layout->addWidget(edit);
    return box;
}


} // namespace CopyWidgets

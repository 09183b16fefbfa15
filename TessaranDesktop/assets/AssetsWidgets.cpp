/*
 * Provides the background fill and the error line that the assets views share, the second built on
 * the first.
 */
#include "assets/AssetsWidgets.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PlainLabel.h"
#include "ui/WrappedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

void fillWidgetBackground(QWidget *widget, const QColor &color)
{
    widget->setAutoFillBackground(true);
    // A copy of the palette is changed in its Window role alone, so the other colours stay as they
    // were.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

AssetsErrorLine makeAssetsErrorLine(const QString &objectName, QWidget *parent)
{
    AssetsErrorLine line;
    line.row = new QWidget(parent);
    line.row->setObjectName(objectName);
    fillWidgetBackground(line.row, DSColor::dangerTint());
    auto *row = new QHBoxLayout(line.row);
    row->setContentsMargins(24, 8, 24, 8);
    row->setSpacing(8);
    row->addWidget(makePlainLabel(QStringLiteral("⚠"), designFont(11), DSColor::danger(), line.row), 0, Qt::AlignTop);
    // The text starts empty and is filled by the caller through line.text.
    line.text = makeWrappedLabel(QString(), 11, QFont::Normal, DSColor::danger(), line.row, objectName + QStringLiteral(".text"));
    row->addWidget(line.text, 1);
    row->addSpacing(8);
    return line;
}

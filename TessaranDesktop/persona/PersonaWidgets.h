#pragma once

#include "ui/LabelButton.h"

#include <QColor>
#include <QFont>
#include <QString>

class QAbstractButton;
class QDialog;
class QFrame;
class QLabel;
class QLayout;
class QWidget;

// Small building blocks of the persona and batch sheets.

// A plain-text label at a design size, weight and colour.
QLabel *personaLabel(const QString &text, qreal size, QFont::Weight weight, const QColor &color, QWidget *parent);

// Takes every item out of the layout. Widgets leave the widget tree at once
// and are deleted on a later turn, so a button may clear the layout it sits
// in from its own click.
void clearLayoutLater(QLayout *layout);

// A text-only button (no fill, no outline) the size of its text.
LabelButton *textButton(const QString &title, qreal size, QFont::Weight weight, const QColor &color, QWidget *parent);

// The brand-filled 40 point action button; setPrimaryBusy switches its
// title, fill (ink faint while busy or disabled) and enabled state.
LabelButton *primaryButton(const QString &title, QWidget *parent);
void setPrimaryState(LabelButton *button, const QString &title, bool enabled);

// A frame with a style-sheet background, border and radius that apply to
// the frame itself only (identified by its object name).
void styleFrame(QFrame *frame, const QString &objectName, const QString &background, const QString &border, int radius);

// The program's round close button (roundCloseButton) in a sheet header; it
// rejects the dialog.
QAbstractButton *sheetCloseButton(QDialog *dialog, const QString &objectName);

#pragma once

class QAbstractButton;
class QString;
class QWidget;

// The round "关闭" button of sheets and the settings page: 25 points, an x in
// the muted ink (the faint ink while disabled) on a hairline-coloured
// circle, a pointing-hand cursor.
QAbstractButton *roundCloseButton(const QString &objectName, QWidget *parent);

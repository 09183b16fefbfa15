#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include "ui/KitButton.h"

class QDialog;
class QLabel;
class QPainter;
class QRectF;
class QWidget;
struct ChipLook;

// Small pieces the accounts screens share.
namespace AccountsWidgets {

// The accessibility value of a widget (its dynamic property "accessibilityValue").
void setAccessibilityValue(QWidget *widget, const QString &value);
QString accessibilityValue(const QWidget *widget);
// The label, named id, with its text as its accessibility value.
QLabel *valued(QLabel *label, const QString &id);
// A chip over a ChipLook.
QWidget *chip(const ChipLook &look, QWidget *parent);

// The 15 x 15 selection box centred in rect: brand fill and outline with a
// white symbol ("✓" or "−") when on, a faint outline when off.
void paintSelectionBox(QPainter &painter, const QRectF &rect, bool on, const QString &symbol);

} // namespace AccountsWidgets

// The select-all box of the accounts header: state 0 none, 1 some, 2 all.
class SelectAllCheck final : public KitButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SelectAllCheck)

public:
    explicit SelectAllCheck(QWidget *parent = nullptr);

    void setState(int state);
    int state() const { return m_state; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_state = 0;
};

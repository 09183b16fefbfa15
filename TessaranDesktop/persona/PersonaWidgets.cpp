#include "persona/PersonaWidgets.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PlainLabel.h"
#include "ui/RoundCloseButton.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLayout>

QLabel *personaLabel(const QString &text, qreal size, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    return makePlainLabel(text, designFont(size, weight), color, parent);
}

void clearLayoutLater(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout *child = item->layout()) {
            clearLayoutLater(child);
        }
        delete item;
    }
}

LabelButton *textButton(const QString &title, qreal size, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    LabelButton::Look look;
    look.fill = Qt::transparent;
    look.text = color;
    look.pointSize = size;
    look.weight = weight;
    look.hPadding = 2;
    look.vPadding = 2;
    look.radius = 0;
    return new LabelButton(title, look, parent);
}

LabelButton *primaryButton(const QString &title, QWidget *parent)
{
    LabelButton::Look look;
    look.fill = DSColor::brand();
    look.text = DSColor::white();
    look.pointSize = 13.5;
    look.weight = QFont::Bold;
    look.radius = 10;
    auto *button = new LabelButton(title, look, parent);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setFixedHeight(40);
    return button;
}

void setPrimaryState(LabelButton *button, const QString &title, bool enabled)
{
    auto look = button->look();
    look.fill = enabled ? DSColor::brand() : DSColor::inkFaint();
    button->setLook(look);
    button->setTitle(title);
    button->setEnabled(enabled);
}

void styleFrame(QFrame *frame, const QString &objectName, const QString &background, const QString &border, int radius)
{
    frame->setObjectName(objectName);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: %3; border-radius: %4px; }")
                             .arg(QString(objectName).replace(QLatin1Char('.'), QStringLiteral("\\.")), background, border,
                                  QString::number(radius)));
}

QAbstractButton *sheetCloseButton(QDialog *dialog, const QString &objectName)
{
    QAbstractButton *close = roundCloseButton(objectName, dialog);
    QObject::connect(close, &QAbstractButton::clicked, dialog, &QDialog::reject);
    return close;
}

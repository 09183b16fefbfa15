#include "ui/LayoutButton.h"

#include "ui/KitButton.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>

LayoutButton::LayoutButton(QWidget *parent)
    : QPushButton(parent)
{
    // Return in a sheet's text field never presses a button of its face.
    setAutoDefault(false);
}

QSize LayoutButton::sizeHint() const
{
    return layout() ? layout()->totalSizeHint() : QPushButton::sizeHint();
}

QSize LayoutButton::minimumSizeHint() const
{
    return layout() ? layout()->totalMinimumSize() : QPushButton::minimumSizeHint();
}

QString LayoutButton::faceText() const
{
    QStringList texts;
    for (const QLabel *label : findChildren<QLabel *>()) {
        if (!label->isVisibleTo(this))
            continue;
        const QString text = label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
        if (!text.trimmed().isEmpty())
            texts.append(text.trimmed());
    }
    return texts.join(QLatin1Char(' '));
}

void LayoutButton::nameAfterFace()
{
    // A name its owner gave stays.
    if (accessibleName() != m_faceName)
        return;
    m_faceName = text().isEmpty() ? faceText() : QString();
    setAccessibleName(m_faceName);
}

bool LayoutButton::event(QEvent *event)
{
    // The face's layout changed: the layout holding the button asks again,
    // and assistive technology reads the face's texts.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        nameAfterFace();
    } else if (event->type() == QEvent::Polish) {
        nameAfterFace();
    }
    return QPushButton::event(event);
}

void LayoutButton::keyPressEvent(QKeyEvent *event)
{
    if (!KitKeys::pressOnReturn(this, event))
        QPushButton::keyPressEvent(event);
}

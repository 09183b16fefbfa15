#pragma once

#include <QAbstractButton>

class QKeyEvent;

// The kit's button under whatever face it paints: a stop of the Tab chain
// that a click does not focus, pressed by Space and, while it has the
// focus, by Return or Enter, under the pointing hand; assistive technology
// reads it as a button with its text (or the name its owner gives it).
class KitButton : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KitButton)

public:
    explicit KitButton(QWidget *parent = nullptr);

    // The corner radius of the face, which the focus ring follows.
    void setRingRadius(qreal radius);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

namespace KitKeys {
// Return and Enter without modifiers press the focused button, once however
// long they are held: whether the key was one of them (and is taken).
bool pressOnReturn(QAbstractButton *button, QKeyEvent *event);
// Marks a button that Return presses as Space does (every kit button, every
// choice of a choice row); the keyboard checks read the mark.
void markPressedByReturn(QAbstractButton *button);
bool isPressedByReturn(const QAbstractButton *button);
} // namespace KitKeys

#include "ui/OpacityVeil.h"

#include <QChildEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

OpacityVeil::OpacityVeil(QWidget *parent)
    : QWidget(parent)
{
    Q_ASSERT(parent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(parent->rect());
    parent->installEventFilter(this);
    raise();
    // Shown only while it dims.
    hide();
}

void OpacityVeil::setOpacity(qreal opacity)
{
    opacity = std::clamp<qreal>(opacity, 0, 1);
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    setVisible(m_opacity < 1);
    update();
}

QColor OpacityVeil::backdrop() const
{
    const QWidget *under = parentWidget();
    for (const QWidget *w = under->parentWidget(); w; w = w->parentWidget()) {
        if (w->autoFillBackground())
            return w->palette().color(w->backgroundRole());
        if (w->isWindow())
            break;
    }
    // A window fills itself with its palette's window colour.
    return under->window()->palette().color(QPalette::Window);
}

bool OpacityVeil::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent()) {
        switch (event->type()) {
        case QEvent::Resize:
            setGeometry(parentWidget()->rect());
            break;
        case QEvent::ChildAdded:
        case QEvent::ChildPolished:
            // A part added later would lie over the veil, undimmed. (A
            // widget is told added before it stacks on its siblings, and
            // polished, at the latest as it is shown, after.)
            if (static_cast<QChildEvent *>(event)->child() != this)
                raise();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OpacityVeil::paintEvent(QPaintEvent *event)
{
    if (m_opacity >= 1)
        return;
    // What the parent drawn at m_opacity lets through of what is under it.
    const qreal through = 1 - m_opacity;
    QColor veil = backdrop();
    veil.setAlphaF(float(veil.alphaF() * through));
    QPainter painter(this);
    painter.fillRect(event->rect(), veil);
}

/*
 * Adds a painted rim line to dialogs, one by one or through an application-wide event filter that
 * acts on Show events. The line is a named child of its dialog, and that name is how a later show
 * finds it and adds no second one.
 */
#include "client/SheetEdge.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPainter>

namespace {

const char kEdgeName[] = "sheet.edge";

// The hairline over the dialog's rim; clicks pass through it.
class SheetEdgeLine final : public QWidget
{
public:
    explicit SheetEdgeLine(QDialog *dialog)
        : QWidget(dialog)
    {
        setObjectName(QLatin1String(kEdgeName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(dialog->rect());
        // The line filters its own parent, so it follows the dialog's size without the dialog's
        // help.
        dialog->installEventFilter(this);
        show();
        raise();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget()) {
            if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
                setGeometry(parentWidget()->rect());
                raise();
            } else if (event->type() == QEvent::ChildAdded) {
                raise();
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(QPen(QColor(0, 0, 0, 46), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

class SheetEdgeInstaller final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            // The application's filter sees the events of all kinds of objects, so anything but a
            // dialog that is a window is passed over.
            if (auto *dialog = qobject_cast<QDialog *>(watched); dialog && dialog->isWindow())
                addSheetEdge(dialog);
        }
        // False lets the event go on to the dialog.
        return false;
    }
};

} // namespace

void addSheetEdge(QDialog *dialog)
{
    // A Sheet's own line has the same name, so it counts too. Only direct children are searched,
    // so the line of a dialog nested inside does not.
    if (dialog->findChild<QWidget *>(QLatin1String(kEdgeName), Qt::FindDirectChildrenOnly))
        return;
    new SheetEdgeLine(dialog);
}

void installSheetEdges(QApplication *app)
{
    app->installEventFilter(new SheetEdgeInstaller(app));
}

/*
 * Gives each sheet a child widget that paints a thin line over its rim. The child filters its
 * parent's events to follow its size and stay above its siblings, and is deleted with it.
 */
#include "client/Sheet.h"

#include "client/DSColor.h"

#include <QEvent>
#include <QPainter>

namespace {

const char kEdgeName[] = "sheet.edge";

// The hairline over the sheet's rim, shown while the sheet is a window.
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
                // A sheet embedded in another widget is not a window, so its line hides; each show
                // or resize decides again.
                setVisible(parentWidget()->isWindow());
                raise();
            } else if (event->type() == QEvent::ChildAdded) {
                // A new child is stacked above its siblings, so the line must go back on top.
                raise();
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor edge = DSColor::black();
        edge.setAlpha(46);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the one-pixel pen inside the widget: at width 100 the line
        // runs from 0.5 to 99.5.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

} // namespace

Sheet::Sheet(QWidget *parent)
    : QDialog(parent)
{
    new SheetEdgeLine(this);
}

Sheet::~Sheet() = default;

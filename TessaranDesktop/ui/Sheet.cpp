#include "ui/Sheet.h"

#include "client/DSColor.h"

#include <QEvent>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>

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
                setVisible(parentWidget()->isWindow());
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
        QColor edge = DSColor::black();
        edge.setAlpha(46);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// Keeps a sheet at its place on its window: placed when the sheet is shown
// or resized and whenever its window moves or is resized.
class SheetAnchor final : public QObject
{
public:
    explicit SheetAnchor(Sheet *sheet)
        : QObject(sheet)
        , m_sheet(sheet)
    {
        sheet->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_sheet) {
            if (type == QEvent::Show) {
                follow(m_sheet->hostWindow());
                place();
            } else if (type == QEvent::Resize) {
                place();
            }
        } else if (watched == m_host && (type == QEvent::Move || type == QEvent::Resize)) {
            place();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void follow(QWidget *host)
    {
        if (host == m_host)
            return;
        if (m_host)
            m_host->removeEventFilter(this);
        m_host = host;
        if (m_host)
            m_host->installEventFilter(this);
    }

    // The sheet's own limits, bounded by the room its window has.
    void boundLimits(QSize most)
    {
        // A maximum the sheet's own code set since the last bound is its own.
        if (m_sheet->maximumSize() != m_boundMaximum)
            m_ownMaximum = m_sheet->maximumSize();
        m_boundMaximum = m_ownMaximum.boundedTo(most);
        m_sheet->setMaximumSize(m_boundMaximum);
        // The minimum is left to the sheet and its layout while it fits;
        // lowered only where it would not, and given back once it fits again.
        if (!m_minimumLowered)
            m_ownMinimum = m_sheet->minimumSize();
        const bool fits = m_ownMinimum.width() <= most.width() && m_ownMinimum.height() <= most.height();
        if (!fits) {
            m_sheet->setMinimumSize(m_ownMinimum.boundedTo(most));
            m_minimumLowered = true;
        } else if (m_minimumLowered) {
            m_sheet->setMinimumSize(m_ownMinimum);
            m_minimumLowered = false;
        }
    }

    void place()
    {
        if (m_placing || !m_host || !m_sheet->isVisible())
            return;
        m_placing = true;
        const QRect room = Sheet::roomIn(m_host);
        // The frame the window system draws around the sheet, if any.
        const QRect frame = m_sheet->frameGeometry();
        const QRect inner = m_sheet->geometry();
        const QSize frameExtra = frame.size() - inner.size();
        boundLimits((room.size() - frameExtra).expandedTo(QSize(1, 1)));
        const QSize outer = m_sheet->size() + frameExtra;
        const int x = room.left() + std::max(0, (room.width() - outer.width()) / 2);
        m_sheet->move(x, room.top());
        m_placing = false;
    }

    Sheet *m_sheet;
    QPointer<QWidget> m_host;
    QSize m_ownMaximum{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    QSize m_boundMaximum{-1, -1};
    QSize m_ownMinimum;
    bool m_minimumLowered = false;
    bool m_placing = false;
};

} // namespace

Sheet::Sheet(QWidget *parent)
    : QDialog(parent)
{
    new SheetEdgeLine(this);
    new SheetAnchor(this);
}

Sheet::~Sheet() = default;

QWidget *Sheet::hostWindow() const
{
    QWidget *at = parentWidget() ? parentWidget()->window() : nullptr;
    while (at && qobject_cast<QDialog *>(at) && at->parentWidget())
        at = at->parentWidget()->window();
    return at;
}

QRect Sheet::roomIn(const QWidget *host)
{
    const auto *main = qobject_cast<const QMainWindow *>(host);
    const QWidget *content = main && main->centralWidget() ? main->centralWidget() : host;
    return QRect(content->mapToGlobal(QPoint(0, 0)), content->size());
}

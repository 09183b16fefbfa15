#include "ui/ScrollBarPaint.h"

#include "ui/WidgetPaint.h"

#include <QEvent>
#include <QHoverEvent>
#include <QImage>
#include <QMouseEvent>
#include <QObject>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {

// A line of a scroll bar holds at most two spans in each of the stock
// style's fills (a groove or handle filled, or outlined on both sides).
constexpr int kScrollBarSpansPerLine = 2;

// Paints its scroll bar in place of the bar's own paintEvent: the same
// style, option and states (the control under the pointer, the one pressed),
// drawn in bands.
class BandedScrollBarPainter final : public QObject
{
public:
    explicit BandedScrollBarPainter(QScrollBar *bar)
        : QObject(bar)
        , m_bar(bar)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_bar)
            return false;
        switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            m_hover = controlAt(static_cast<QHoverEvent *>(event)->position().toPoint());
            break;
        case QEvent::HoverLeave:
            m_hover = QStyle::SC_None;
            break;
        case QEvent::MouseButtonPress:
            m_pressed = controlAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            m_outside = false;
            break;
        case QEvent::MouseMove:
            if (m_pressed != QStyle::SC_None)
                m_outside = controlAt(static_cast<QMouseEvent *>(event)->position().toPoint()) != m_pressed;
            break;
        case QEvent::MouseButtonRelease:
            m_pressed = QStyle::SC_None;
            m_outside = false;
            break;
        case QEvent::Paint:
            paint();
            return true;
        default:
            break;
        }
        return false;
    }

private:
    QStyleOptionSlider option() const
    {
        // As QScrollBar makes its own.
        QStyleOptionSlider opt;
        opt.initFrom(m_bar);
        opt.subControls = QStyle::SC_None;
        opt.activeSubControls = QStyle::SC_None;
        opt.orientation = m_bar->orientation();
        opt.minimum = m_bar->minimum();
        opt.maximum = m_bar->maximum();
        opt.sliderPosition = m_bar->sliderPosition();
        opt.sliderValue = m_bar->value();
        opt.singleStep = m_bar->singleStep();
        opt.pageStep = m_bar->pageStep();
        opt.upsideDown = m_bar->invertedAppearance();
        if (m_bar->orientation() == Qt::Horizontal)
            opt.state |= QStyle::State_Horizontal;
        return opt;
    }

    QStyle::SubControl controlAt(const QPoint &at) const
    {
        QStyleOptionSlider opt = option();
        opt.subControls = QStyle::SC_All;
        return m_bar->style()->hitTestComplexControl(QStyle::CC_ScrollBar, &opt, at, m_bar);
    }

    void paint()
    {
        QStyleOptionSlider opt = option();
        opt.subControls = QStyle::SC_All;
        if (m_pressed != QStyle::SC_None) {
            opt.activeSubControls = m_pressed;
            if (!m_outside)
                opt.state |= QStyle::State_Sunken;
        } else {
            opt.activeSubControls = m_hover;
        }
        // Each band is drawn into an image of its lines (the style sets
        // clips of its own, so a clip of the bar's painter would not hold it
        // to the band; an image's edge does), then laid on the bar.
        const qreal ratio = m_bar->devicePixelRatioF();
        const int lines = std::max(1, int(WidgetPaint::linesKeptOnThread(kScrollBarSpansPerLine) / ratio));
        QPainter painter(m_bar);
        for (int top = 0; top < m_bar->height(); top += lines) {
            const int height = std::min(lines, m_bar->height() - top);
            QImage band(QSize(m_bar->width(), height) * ratio, QImage::Format_ARGB32_Premultiplied);
            band.setDevicePixelRatio(ratio);
            band.fill(Qt::transparent);
            {
                QPainter bandPainter(&band);
                bandPainter.translate(0, -top);
                m_bar->style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &bandPainter, m_bar);
            }
            painter.drawImage(QPoint(0, top), band);
        }
    }

    QScrollBar *m_bar;
    QStyle::SubControl m_hover = QStyle::SC_None;
    QStyle::SubControl m_pressed = QStyle::SC_None;
    bool m_outside = false;
};

} // namespace

void keepScrollBarPaintOnThread(QScrollBar *bar)
{
    if (!bar)
        return;
    bar->installEventFilter(new BandedScrollBarPainter(bar));
}

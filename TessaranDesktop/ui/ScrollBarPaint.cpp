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
        // A disabled bar takes no press (QWidget drops it), and a second
        // press of a double click is a press to the bar.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (m_bar->isEnabled())
                press(*static_cast<QMouseEvent *>(event));
            break;
        case QEvent::MouseMove:
            if (m_bar->isEnabled())
                move(*static_cast<QMouseEvent *>(event));
            break;
        case QEvent::MouseButtonRelease:
            if (m_bar->isEnabled())
                release(*static_cast<QMouseEvent *>(event));
            break;
        case QEvent::Hide:
            m_pressed = QStyle::SC_None;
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

    // The control a press holds down, taken as QScrollBar takes it (seen
    // before the bar moves for it): only the left button, or the middle
    // one where the style moves the handle to it, with no other button
    // down, on a bar with a range; a press on the groove that moves the
    // handle there holds the handle. Any other press (the right button's,
    // which opens the bar's menu) leaves the bar as it is.
    void press(const QMouseEvent &event)
    {
        QStyle *style = m_bar->style();
        // A press while the bar repeats a step ends that first.
        if (repeating()) {
            m_pressed = QStyle::SC_None;
            m_outside = false;
        }
        const bool middleMoves = style->styleHint(QStyle::SH_ScrollBar_MiddleClickAbsolutePosition, nullptr, m_bar);
        const bool middle = middleMoves && event.button() == Qt::MiddleButton;
        if (m_bar->minimum() == m_bar->maximum() || (event.buttons() & ~event.button())
            || !(event.button() == Qt::LeftButton || middle))
            return;
        const QStyleOptionSlider opt = option();
        m_pressed = style->hitTestComplexControl(QStyle::CC_ScrollBar, &opt, event.position().toPoint(), m_bar);
        m_outside = false;
        const bool leftMoves = event.button() == Qt::LeftButton
            && style->styleHint(QStyle::SH_ScrollBar_LeftClickAbsolutePosition, &opt, m_bar);
        if ((m_pressed == QStyle::SC_ScrollBarAddPage || m_pressed == QStyle::SC_ScrollBarSubPage)
            && (middle || leftMoves))
            m_pressed = QStyle::SC_ScrollBarSlider;
    }

    // While a step button or the groove is held, the pointer leaving it
    // raises it and coming back presses it again (the handle stays held
    // while dragged), as QScrollBar follows the pointer.
    void move(const QMouseEvent &event)
    {
        if (m_pressed == QStyle::SC_None || m_pressed == QStyle::SC_ScrollBarSlider)
            return;
        QStyle *style = m_bar->style();
        const QStyleOptionSlider opt = option();
        if (!((event.buttons() & Qt::LeftButton)
              || ((event.buttons() & Qt::MiddleButton)
                  && style->styleHint(QStyle::SH_ScrollBar_MiddleClickAbsolutePosition, &opt, m_bar))))
            return;
        if (style->styleHint(QStyle::SH_ScrollBar_ScrollWhenPointerLeavesControl, &opt, m_bar))
            return;
        const QPoint at = event.position().toPoint();
        constexpr int stepButtons = QStyle::SC_ScrollBarAddLine | QStyle::SC_ScrollBarSubLine;
        if (style->styleHint(QStyle::SH_ScrollBar_RollBetweenButtons, &opt, m_bar) && (m_pressed & stepButtons)) {
            const QStyle::SubControl under = style->hitTestComplexControl(QStyle::CC_ScrollBar, &opt, at, m_bar);
            if (under == m_pressed && !m_outside)
                return;
            if (under & stepButtons) {
                m_outside = false;
                m_pressed = under;
                return;
            }
        }
        const QRect held = style->subControlRect(QStyle::CC_ScrollBar, &opt, m_pressed, m_bar);
        if (held.contains(at) == m_outside)
            m_outside = !m_outside;
    }

    // The last button up lets the held control go.
    void release(const QMouseEvent &event)
    {
        if (m_pressed == QStyle::SC_None || (event.buttons() & ~event.button()))
            return;
        m_pressed = QStyle::SC_None;
        m_outside = false;
    }

    // Whether the bar repeats the step of a held control (QScrollBar stops
    // repeating while the pointer is off it).
    bool repeating() const
    {
        constexpr int repeats = QStyle::SC_ScrollBarAddLine | QStyle::SC_ScrollBarSubLine | QStyle::SC_ScrollBarAddPage
            | QStyle::SC_ScrollBarSubPage | QStyle::SC_ScrollBarFirst | QStyle::SC_ScrollBarLast;
        return (m_pressed & repeats) && !m_outside;
    }

    void paint()
    {
        QStyleOptionSlider opt = option();
        if (m_pressed != QStyle::SC_None) {
            opt.activeSubControls = m_pressed;
            if (!m_outside)
                opt.state |= QStyle::State_Sunken;
        } else {
            opt.activeSubControls = m_hover;
        }
        QPainter painter(m_bar);
        if (m_bar->style()->styleHint(QStyle::SH_ScrollBar_Transient, &opt, m_bar)) {
            // A transient bar's groove follows the pointer: all of it anew.
            opt.subControls = QStyle::SC_All;
            paintInBands(painter, opt, m_bar->rect());
            return;
        }
        // A bar is repainted with its list far more often than it changes
        // (a horizontal bar with every relayout, either with each repaint of
        // the window under it): the last look is laid down again while
        // nothing it shows changed.
        const Look look = lookOf(opt);
        if (m_shown.isNull() || !(look == m_shownLook)) {
            // The picture's pixels are all painted over (the groove is laid
            // down as it is): one of the same size is painted again.
            if (m_shown.size() != m_bar->size() * look.ratio || m_shown.devicePixelRatio() != look.ratio) {
                m_shown = QImage(m_bar->size() * look.ratio, QImage::Format_ARGB32_Premultiplied);
                m_shown.setDevicePixelRatio(look.ratio);
            }
            QPainter shownPainter(&m_shown);
            shownPainter.setCompositionMode(QPainter::CompositionMode_Source);
            laySpan(shownPainter, groove(opt));
            shownPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            paintOverGroove(shownPainter, opt);
            m_shownLook = look;
        }
        laySpan(painter, m_shown);
    }

    // In the style's order over the groove: the handle, then the two step
    // buttons. The handle's lines are painted in bands.
    void paintOverGroove(QPainter &painter, const QStyleOptionSlider &opt) const
    {
        QStyleOptionSlider handle = opt;
        handle.subControls = QStyle::SC_ScrollBarSlider;
        // The style outlines the handle one pixel outside its box.
        const QRect handleArea =
            m_bar->style()->subControlRect(QStyle::CC_ScrollBar, &handle, QStyle::SC_ScrollBarSlider, m_bar)
                .adjusted(-2, -2, 2, 2)
            & m_bar->rect();
        if (!handleArea.isEmpty())
            paintInBands(painter, handle, handleArea);
        QStyleOptionSlider buttons = opt;
        buttons.subControls = QStyle::SC_ScrollBarSubLine | QStyle::SC_ScrollBarAddLine;
        m_bar->style()->drawComplexControl(QStyle::CC_ScrollBar, &buttons, &painter, m_bar);
    }

    // The lines band each fill of the bar's stock look is kept to.
    int bandLines() const
    {
        return std::max(1, int(WidgetPaint::linesKeptOnThread(kScrollBarSpansPerLine) / m_bar->devicePixelRatioF()));
    }

    // Paints the parts of opt that fall within the lines of area, each band
    // drawn into an image of its lines (the style sets clips of its own, so
    // a clip of the bar's painter would not hold it to the band; an image's
    // edge does), then laid on the bar.
    void paintInBands(QPainter &painter, const QStyleOptionSlider &opt, const QRect &area) const
    {
        const qreal ratio = m_bar->devicePixelRatioF();
        const int lines = bandLines();
        for (int top = area.top(); top <= area.bottom(); top += lines) {
            const int height = std::min(lines, area.bottom() + 1 - top);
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

    // Lays picture (as large as the bar) on the bar in bands of lines, so
    // that no blend of it is handed to the pool either.
    void laySpan(QPainter &painter, const QImage &picture) const
    {
        const qreal ratio = picture.devicePixelRatio();
        const int lines = bandLines();
        for (int top = 0; top < m_bar->height(); top += lines) {
            const int height = std::min(lines, m_bar->height() - top);
            painter.drawImage(QRectF(0, top, m_bar->width(), height), picture,
                              QRectF(0, top * ratio, m_bar->width() * ratio, height * ratio));
        }
    }

    // What the groove shows: the bar's size, palette, state and style.
    struct GrooveKey
    {
        QSize size;
        qreal ratio = 0;
        qint64 palette = 0;
        QPalette::ColorGroup group = QPalette::Active;
        int state = 0;
        Qt::Orientation orientation = Qt::Vertical;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        const QStyle *style = nullptr;
        bool operator==(const GrooveKey &) const = default;
    };

    // What the whole bar shows: its groove, and where its handle stands and
    // which of its controls is lit or pressed.
    struct Look : GrooveKey
    {
        int minimum = 0;
        int maximum = 0;
        int position = 0;
        int pageStep = 0;
        bool upsideDown = false;
        int active = 0;
        bool operator==(const Look &) const = default;
    };

    GrooveKey grooveKeyOf(const QStyleOptionSlider &opt) const
    {
        return GrooveKey{m_bar->size(),   m_bar->devicePixelRatioF(), opt.palette.cacheKey(),
                         opt.palette.currentColorGroup(), int(opt.state), opt.orientation,
                         opt.direction,    m_bar->style()};
    }

    Look lookOf(const QStyleOptionSlider &opt) const
    {
        Look look;
        static_cast<GrooveKey &>(look) = grooveKeyOf(opt);
        look.minimum = opt.minimum;
        look.maximum = opt.maximum;
        look.position = opt.sliderPosition;
        look.pageStep = opt.pageStep;
        look.upsideDown = opt.upsideDown;
        look.active = int(opt.activeSubControls);
        return look;
    }

    // The bar's groove alone, painted again only when what it shows changed.
    const QImage &groove(const QStyleOptionSlider &opt)
    {
        const GrooveKey key = grooveKeyOf(opt);
        if (m_groove.isNull() || !(key == m_grooveKey)) {
            QStyleOptionSlider groove = opt;
            groove.subControls = QStyle::SC_ScrollBarGroove;
            groove.activeSubControls = QStyle::SC_None;
            m_groove = QImage(m_bar->size() * key.ratio, QImage::Format_ARGB32_Premultiplied);
            m_groove.setDevicePixelRatio(key.ratio);
            m_groove.fill(Qt::transparent);
            QPainter picturePainter(&m_groove);
            paintInBands(picturePainter, groove, m_bar->rect());
            m_grooveKey = key;
        }
        return m_groove;
    }

    QScrollBar *m_bar;
    QStyle::SubControl m_hover = QStyle::SC_None;
    QStyle::SubControl m_pressed = QStyle::SC_None;
    bool m_outside = false;
    QImage m_groove;
    GrooveKey m_grooveKey;
    QImage m_shown;
    Look m_shownLook;
};

} // namespace

void keepScrollBarPaintOnThread(QScrollBar *bar)
{
    if (!bar)
        return;
    bar->installEventFilter(new BandedScrollBarPainter(bar));
}

#include "ui/ActivityIndicator.h"

#include "client/Clock.h"
#include "client/DSColor.h"
#include "ui/WidgetPaint.h"

#include <QList>
#include <QPainter>

namespace {

// The shown indicators and the one timer that turns them, on the program's
// clock; made with the first indicator shown and deleted with the last one
// hidden.
class IndicatorTicker final
{
public:
    IndicatorTicker()
        : m_clock(Clock::system())
    {
        scheduleTick();
    }
    ~IndicatorTicker() { m_clock.cancel(m_tick); }
    Q_DISABLE_COPY_MOVE(IndicatorTicker)

    QList<ActivityIndicator *> indicators;

private:
    void scheduleTick()
    {
        m_tick = m_clock.schedule(ActivityIndicator::kIntervalMs, [this] {
            scheduleTick();
            ActivityIndicator::advanceVisible();
        });
    }

    Clock &m_clock;
    Clock::TimerId m_tick = 0;
};

IndicatorTicker *s_ticker = nullptr;

// Whether some of the widget lies inside every widget above it up to its
// window (a scroll area's viewport clips what is scrolled away).
bool canBeSeen(const QWidget *widget)
{
    QRect area = widget->rect();
    for (const QWidget *w = widget; !w->isWindow(); w = w->parentWidget()) {
        area.translate(w->pos());
        area &= w->parentWidget()->rect();
        if (area.isEmpty())
            return false;
    }
    return true;
}

} // namespace

ActivityIndicator::ActivityIndicator(int side, QWidget *parent)
    : QWidget(parent)
    , m_side(side)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

ActivityIndicator::~ActivityIndicator()
{
    stopAnimating();
}

QSize ActivityIndicator::sizeHint() const
{
    return QSize(m_side, m_side);
}

int ActivityIndicator::animatedCount()
{
    return s_ticker ? int(s_ticker->indicators.size()) : 0;
}

void ActivityIndicator::advanceVisible()
{
    if (!s_ticker)
        return;
    for (ActivityIndicator *indicator : std::as_const(s_ticker->indicators)) {
        // Clipped away by a scroll area or covered: neither turned nor
        // painted until it can be seen again.
        if (!canBeSeen(indicator))
            continue;
        indicator->m_angle = (indicator->m_angle + kStepDegrees) % 360;
        indicator->update();
    }
}

void ActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    WidgetPaint::PainterStateGuard guard(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max<qreal>(1.5, m_side / 8.0);
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(DSColor::hairline(), pen));
    painter.drawEllipse(r);
    painter.setPen(QPen(DSColor::inkMuted(), pen, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(r, -m_angle * 16, 90 * 16);
}

void ActivityIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startAnimating();
}

void ActivityIndicator::hideEvent(QHideEvent *event)
{
    stopAnimating();
    QWidget::hideEvent(event);
}

void ActivityIndicator::startAnimating()
{
    if (m_animating)
        return;
    m_animating = true;
    if (!s_ticker)
        s_ticker = new IndicatorTicker();
    s_ticker->indicators.append(this);
}

void ActivityIndicator::stopAnimating()
{
    if (!m_animating)
        return;
    m_animating = false;
    s_ticker->indicators.removeOne(this);
    if (s_ticker->indicators.isEmpty()) {
        delete s_ticker;
        s_ticker = nullptr;
    }
}

#include "ui/SegmentedControl.h"

#include "client/DSColor.h"
#include "ui/KeyboardFocus.h"
#include "ui/SelectionState.h"
#include "ui/WidgetPaint.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

namespace {

constexpr int kTrackInset = 2;
constexpr qreal kTrackRadius = 8;
constexpr qreal kFaceRadius = 6;
constexpr int kHPadding = 12;
constexpr int kVPadding = 5;

// One segment: its title, on a white face while chosen.
class Segment final : public QPushButton
{
public:
    Segment(const QString &title, QWidget *parent)
        : QPushButton(title, parent)
    {
        setCheckable(true);
        // A stop of the Tab chain; the arrows move the choice along the
        // segments, as in a group of radio buttons.
        setFocusPolicy(Qt::TabFocus);
        setAutoDefault(false);
        KeyboardFocus::setRingRadius(this, kFaceRadius);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(title);
        setSelectionState(this, false);
        connect(this, &QAbstractButton::toggled, this, [this](bool chosen) { setSelectionState(this, chosen); });
    }

    QSize sizeHint() const override
    {
        QFont chosen = font();
        chosen.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(chosen);
        return QSize(metrics.horizontalAdvance(text()) + 2 * kHPadding, metrics.height() + 2 * kVPadding);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Return and Enter choose the focused segment, as Space does.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (!event->isAutoRepeat() && !isChecked())
                click();
            event->accept();
            return;
        }
        QPushButton::keyPressEvent(event);
    }

    void focusInEvent(QFocusEvent *event) override
    {
        QPushButton::focusInEvent(event);
        // Qt leaves only the focused button of an exclusive group in the
        // Tab chain; every segment stays a stop.
        if (QButtonGroup *segments = group()) {
            for (QAbstractButton *segment : segments->buttons())
                segment->setFocusPolicy(Qt::TabFocus);
        }
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool chosen = isChecked();
        if (chosen)
            WidgetPaint::paintCard(painter, QRectF(rect()), kFaceRadius, DSColor::white(), DSColor::hairline(), 1.0);
        QFont face = font();
        face.setWeight(chosen ? QFont::DemiBold : QFont::Normal);
        painter.setFont(face);
        painter.setPen(chosen ? DSColor::ink() : DSColor::inkSecondary());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

} // namespace

SegmentedControl::SegmentedControl(QWidget *parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this))
    , m_group(new QButtonGroup(this))
{
    m_row->setContentsMargins(kTrackInset, kTrackInset, kTrackInset, kTrackInset);
    m_row->setSpacing(0);
    m_group->setExclusive(true);
}

QPushButton *SegmentedControl::addSegment(const QString &title, int id, const QString &objectName)
{
    auto *segment = new Segment(title, this);
    segment->setObjectName(objectName);
    segment->setFont(font());
    m_group->addButton(segment, id);
    m_row->addWidget(segment, 1);
    return segment;
}

void SegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    WidgetPaint::paintCard(painter, QRectF(rect()), kTrackRadius, DSColor::surfaceSunken());
}

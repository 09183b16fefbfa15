/*
 * Draws a segmented picker in two layers: the control paints only the sunken track, and each
 * segment then paints its own title over it, since Qt paints children after their parent.
 * addSegment() builds a segment and hands it with its id to the ChoiceRow base. A segment's
 * checked state decides its face, weight and text colour, and each toggle updates the accessible
 * description.
 */
#include "ui/SegmentedControl.h"

#include "client/DSColor.h"
#include "ui/KeyboardFocus.h"
#include "ui/SelectionState.h"
#include "ui/WidgetPaint.h"

#include <QPainter>

namespace {

constexpr int kTrackInset = 2;
constexpr qreal kTrackRadius = 8;
// The track's radius less its inset (8 - 2), so the two curves run parallel.
constexpr qreal kFaceRadius = 6;
constexpr int kHPadding = 12;
constexpr int kVPadding = 5;

// One segment: its title, on a white face while chosen.
class Segment final : public ChoiceButton<QPushButton>
{
public:
    Segment(const QString &title, QWidget *parent)
        : ChoiceButton<QPushButton>(title, parent)
    {
        setCheckable(true);
        // A stop of the Tab chain; the arrows move the choice along the
        // segments, as in a group of radio buttons.
        setFocusPolicy(Qt::TabFocus);
        // A push button in a dialog is otherwise auto-default and would become the default button
        // while focused.
        setAutoDefault(false);
        KeyboardFocus::setRingRadius(this, kFaceRadius);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(title);
        // toggled() fires only on a change, so the unchecked starting state is set here.
        setSelectionState(this, false);
        connect(this, &QAbstractButton::toggled, this, [this](bool chosen) { setSelectionState(this, chosen); });
    }

    QSize sizeHint() const override
    {
        // Measured at the chosen weight even while unchosen, so choosing a segment neither changes
        // its size nor clips its title. A title 40 wide asks for 40 + 2 * 12 = 64.
        QFont chosen = font();
        chosen.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(chosen);
        return QSize(metrics.horizontalAdvance(text()) + 2 * kHPadding, metrics.height() + 2 * kVPadding);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool chosen = isChecked();
        if (chosen)
            WidgetPaint::paintCard(painter, QRectF(rect()), kFaceRadius, DSColor::white(), DSColor::hairline(), 1.0);
        QFont face = font();
        if (chosen)
            face.setWeight(QFont::DemiBold);
        painter.setFont(face);
        painter.setPen(chosen ? DSColor::ink() : DSColor::inkTertiary());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

} // namespace

SegmentedControl::SegmentedControl(QWidget *parent)
    : ChoiceRow(kTrackInset, 0, parent)
{
}

QPushButton *SegmentedControl::addSegment(const QString &title, int id, const QString &objectName)
{
    auto *segment = new Segment(title, this);
    segment->setObjectName(objectName);
    segment->setFont(font());
    addChoice(segment, id, 1);
    return segment;
}

void SegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    WidgetPaint::paintCard(painter, QRectF(rect()), kTrackRadius, DSColor::surfaceSunken());
}

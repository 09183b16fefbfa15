#include "review/ReviewBandColumn.h"

#include "review/ReviewGroupFrame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// A band of the desk's group frames, stacked top to bottom at the band's
// width. It remembers each frame's height and measures again only a frame
// that asked for a new layout: a change of one group measures that frame,
// places the frames of its band and tells the column of bands, and nothing
// walks every group of the desk. (A layout here would measure every frame
// again at each width the scroll area asks about.)
class FrameBand final : public QWidget
{
public:
    FrameBand(int spacing, QWidget *parent)
        : QWidget(parent)
        , m_spacing(spacing)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // A band grows or shrinks at the bottom: the frames that move are
        // painted again, those above stay as they are.
        setAttribute(Qt::WA_StaticContents);
    }

    const QList<QWidget *> &frames() const { return m_frames; }

    // Takes the frames in order (from another band too).
    void setFrames(const QList<QWidget *> &frames)
    {
        for (QWidget *frame : frames) {
            QWidget *before = frame->parentWidget();
            if (before == this)
                continue;
            if (before)
                frame->removeEventFilter(before);
            // Hidden by the move; the desk shows it again.
            frame->setParent(this);
            frame->installEventFilter(this);
        }
        m_frames = frames;
        m_totals.clear();
        for (auto it = m_heights.begin(); it != m_heights.end();) {
            if (m_frames.contains(static_cast<QWidget *>(const_cast<QObject *>(it.key()))))
                ++it;
            else
                it = m_heights.erase(it);
        }
        // Placed on the next pass of layouts: the desk is still filling the
        // frames in.
        updateGeometry();
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        const auto known = m_totals.constFind(width);
        if (known != m_totals.cend())
            return *known;
        int height = 0;
        int shown = 0;
        for (QWidget *frame : m_frames) {
            if (frame->isHidden())
                continue;
            height += frameHeight(frame, width);
            ++shown;
        }
        height += std::max(0, shown - 1) * m_spacing;
        m_totals.insert(width, height);
        return height;
    }

    QSize minimumSizeHint() const override
    {
        int width = 0;
        for (QWidget *frame : m_frames) {
            if (!frame->isHidden())
                width = std::max(width, frame->minimumSizeHint().width());
        }
        return QSize(width, 0);
    }

    QSize sizeHint() const override
    {
        // The width the band has: the column of bands then asks for heights
        // at that width only, which the frames remember (at their narrowest
        // they would be measured again on every change).
        const int width = std::max(minimumSizeHint().width(), this->width());
        return QSize(width, heightForWidth(width));
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            relayout();
        return QWidget::event(event);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::LayoutRequest:
            // The frame's parts changed: measured again.
            m_heights.remove(watched);
            m_totals.clear();
            QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
            break;
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            m_totals.clear();
            QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    int frameHeight(QWidget *frame, int width) const
    {
        auto found = m_heights.find(frame);
        if (found == m_heights.end())
            found = m_heights.insert(frame, Measures{{{-1, 0}, {-1, 0}}});
        Measures &known = *found;
        for (const auto &[w, h] : known) {
            if (w == width)
                return h;
        }
        const int hfw = frame->hasHeightForWidth() ? frame->heightForWidth(width) : -1;
        const int height = hfw >= 0 ? hfw : frame->sizeHint().height();
        // The scroll area asks at the band's width and at its narrowest.
        known[1] = known[0];
        known[0] = {width, height};
        return height;
    }

    void relayout()
    {
        updateGeometry();
        place();
    }

    void place()
    {
        // Not laid out yet: nothing to measure the frames at.
        if (width() <= 0)
            return;
        int y = 0;
        for (QWidget *frame : std::as_const(m_frames)) {
            if (frame->isHidden())
                continue;
            const int height = frameHeight(frame, width());
            frame->setGeometry(0, y, width(), height);
            y += height + m_spacing;
        }
    }

    // The last two widths a frame was measured at, with its heights.
    using Measures = std::array<std::pair<int, int>, 2>;

    int m_spacing;
    QList<QWidget *> m_frames;
    mutable QHash<const QObject *, Measures> m_heights;
    // The band's height by width, until a frame changes.
    mutable QHash<int, int> m_totals;
};

} // namespace

ReviewBandColumn::ReviewBandColumn(QScrollArea *scroll, QWidget *matrix, QVBoxLayout *matrixLayout)
    : m_scroll(scroll)
    , m_matrix(matrix)
    , m_layout(matrixLayout)
{
}

// The bands are the matrix's children and go with it.
ReviewBandColumn::~ReviewBandColumn() = default;

void ReviewBandColumn::place(const QList<ReviewGroupFrame *> &order)
{
    const qsizetype bandCount = (order.size() + kBandSize - 1) / kBandSize;
    while (m_bands.size() < bandCount) {
        auto *band = new FrameBand(m_layout->spacing(), m_matrix);
        // Before the paging row and the closing stretch.
        m_layout->insertWidget(int(m_bands.size()), band);
        m_bands.append(band);
    }
    for (qsizetype b = 0; b < bandCount; ++b) {
        auto *band = static_cast<FrameBand *>(m_bands.at(b));
        QList<QWidget *> wanted;
        for (qsizetype i = b * kBandSize; i < std::min(order.size(), (b + 1) * kBandSize); ++i)
            wanted.append(order.at(i));
        if (band->frames() != wanted)
            band->setFrames(wanted);
    }
    while (m_bands.size() > bandCount) {
        // Its frames went to other bands or away already.
        QWidget *band = m_bands.takeLast();
        m_layout->removeWidget(band);
        band->hide();
        band->deleteLater();
    }
}

void ReviewBandColumn::showBandsWithFrames()
{
    for (QWidget *band : std::as_const(m_bands)) {
        const QList<QWidget *> &frames = static_cast<FrameBand *>(band)->frames();
        const bool anyShown =
            std::any_of(frames.cbegin(), frames.cend(), [](const QWidget *frame) { return !frame->isHidden(); });
        band->setVisible(anyShown);
    }
}

bool ReviewBandColumn::updateBelow(int viewportHeight)
{
    bool changed = false;
    if (m_belowStale || m_bandBelow.size() != m_bands.size()) {
        m_belowIds.clear();
        m_bandBelow = QList<int>(m_bands.size(), kBandSize);
        m_belowStale = false;
        changed = true;
    }
    QWidget *viewport = m_scroll->viewport();
    for (qsizetype b = 0; b < m_bands.size(); ++b) {
        auto *band = static_cast<FrameBand *>(m_bands.at(b));
        const QList<QWidget *> &frames = band->frames();
        // A frame is below when its top is at or under the viewport's
        // bottom edge; the frames of a band are placed top to bottom.
        int from = kBandSize;
        if (viewportHeight > 0 && !band->isHidden()) {
            const int top = band->mapTo(viewport, QPoint(0, 0)).y();
            if (top >= viewportHeight) {
                from = 0;
            } else if (top + band->height() > viewportHeight) {
                for (qsizetype i = 0; i < frames.size(); ++i) {
                    if (!frames.at(i)->isHidden() && top + frames.at(i)->y() >= viewportHeight) {
                        from = int(i);
                        break;
                    }
                }
            }
        }
        int &was = m_bandBelow[b];
        if (from == was)
            continue;
        changed = true;
        const qsizetype end = std::min(qsizetype(std::max(from, was)), frames.size());
        for (qsizetype i = std::min(from, was); i < end; ++i) {
            if (frames.at(i)->isHidden())
                continue;
            const QString &id = static_cast<ReviewGroupFrame *>(frames.at(i))->group().id;
            if (i >= from)
                m_belowIds.insert(id);
            else
                m_belowIds.remove(id);
        }
        was = from;
    }
    return changed;
}

QList<const ReviewGroupFrame *> ReviewBandColumn::framesBelow() const
{
    QList<const ReviewGroupFrame *> below;
    for (qsizetype b = 0; b < m_bands.size() && b < m_bandBelow.size(); ++b) {
        const QList<QWidget *> &frames = static_cast<FrameBand *>(m_bands.at(b))->frames();
        for (qsizetype i = m_bandBelow.at(b); i < frames.size(); ++i) {
            if (!frames.at(i)->isHidden())
                below.append(static_cast<const ReviewGroupFrame *>(frames.at(i)));
        }
    }
    return below;
}

bool ReviewBandColumn::visitFramesWithin(int top, int bottom,
                                         const std::function<bool(ReviewGroupFrame *)> &visit) const
{
    for (QWidget *band : std::as_const(m_bands)) {
        if (band->isHidden())
            continue;
        const QRect area = band->geometry();
        if (area.bottom() < top)
            continue;
        if (area.top() > bottom)
            break;
        for (QWidget *frame : static_cast<FrameBand *>(band)->frames()) {
            if (visit(static_cast<ReviewGroupFrame *>(frame)))
                return true;
        }
    }
    return false;
}

/*
 * Shows one segment of a video task as a card: a clickable thumbnail on the left, and on the right
 * a header with a status badge, a line of text and a status area that holds either a sentence or
 * buttons. The constructor builds these parts from the State it is given. Later states go through
 * setState, which rebuilds the preview, badge or status area when something fixed at their
 * construction has changed, and then lets refreshParts write the remaining texts, names and
 * enabled flags in place. Click handlers read the card's current state when they run, so a widget
 * kept across updates still acts on the latest segment. Building the status area resets the
 * pointers to its inner widgets, so refreshParts has to follow it.
 */
#include "board/BoardSegmentCard.h"

#include "board/BoardFacts.h"
#include "board/BoardNavigation.h"
#include "board/BoardPaneTexts.h"
#include "board/BoardTexts.h"
#include "board/BoardView.h"
#include "board/TaskStatusStyle.h"
#include "board/VideoBoardStore.h"
#include "ui/ActivityIndicator.h"
#include "ui/BareLayout.h"
#include "ui/ClearLayout.h"
#include "ui/Chip.h"
#include "ui/KitButton.h"
#include "ui/OpacityVeil.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PlainLabel.h"
#include "ui/RowName.h"
#include "ui/VideoCoverThumb.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QGraphicsColorizeEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

#include <utility>

namespace {


// The faces a thumbnail can have. Several status strings share one face, so a change of status
// does not by itself call for a new preview.
enum class Look { succeeded, working, failed, waiting };

// Maps the status string to a face. "generating" and "retrying" share the working face, and
// whatever is not matched, such as "pending" or an unknown string, falls through to waiting.
Look lookOf(const SegStatus &segment)
{
    if (segment.status == QLatin1String("succeeded"))
        return Look::succeeded;
    if (statusIn(segment.status, {"generating", "retrying"}))
        return Look::working;
    if (segment.status == QLatin1String("failed"))
        return Look::failed;
    return Look::waiting;
}

// Used for the painted faces and for the cover's mask, so the corners agree whichever one is
// showing.
constexpr qreal kRadius = 9;

// The play mark over a finished segment's cover: a pale disc with a white
// triangle.
class PlayMark final : public QWidget
{
public:
    explicit PlayMark(QWidget *parent)
        : QWidget(parent)
    {
        // The mark covers the whole preview, so without this it would take the clicks meant for
        // the button beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // QRectF gives the exact middle, where the integer QRect::center() would land half a pixel
        // off for even sizes.
        const QPointF centre = QRectF(rect()).center();
        p.setPen(Qt::NoPen);
        p.setBrush(DSColor::washOnDark());
        // A radius of 14 makes a disc 28 across, which is the square the triangle is centred in
        // below.
        p.drawEllipse(centre, 14, 14);
        p.setPen(DSColor::white());
        p.setFont(designFont(11));
        p.drawText(QRectF(centre.x() - 14, centre.y() - 14, 28, 28), Qt::AlignCenter, QStringLiteral("▶"));
    }
};

// The preview: the thumbnail face of the segment's state (a finished one
// shows its video's cover), grey when the segment is discarded. Disabled
// without a playable address.
class PreviewButton final : public KitButton
{
public:
    // scriptedMode: the period's mode (no cover loads in the scripted one).
    PreviewButton(const SegStatus &segment, bool scriptedMode, QWidget *parent)
        : KitButton(parent)
        , m_segment(segment)
        , m_look(lookOf(segment))
    {
        // Comes first because the spinner, the cover, its mask and the mark are all placed from
        // this size.
        setFixedSize(BoardSegmentCard::kThumbWidth, BoardSegmentCard::kThumbHeight);
        if (m_look == Look::working) {
            auto *spinner = new ActivityIndicator(14, this);
            spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
            // No layout manages the spinner, so it is centred by hand. In a width of 100, a 14
            // wide spinner would start at 43.
            spinner->move((width() - spinner->sizeHint().width()) / 2, (height() - spinner->sizeHint().height()) / 2);
        }
        if (m_look == Look::succeeded) {
            // The video's cover, cut to the rounded frame, under the play mark.
            m_cover = new VideoCoverThumb(scriptedMode, segment.outputURL, BoardSegmentCard::kThumbWidth, this);
            m_cover->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_cover->setGeometry(rect());
            QPainterPath frame;
            frame.addRoundedRect(QRectF(rect()), kRadius, kRadius);
            // The cover is a child that paints itself, so a rounded path in paintEvent could not
            // clip it. The mask cuts it to whole pixels.
            m_cover->setMask(QRegion(frame.toFillPolygon().toPolygon()));
            // The greying in paintEvent works on this button's own face and does not reach a child
            // widget, so the cover gets its own effect.
            if (segment.discarded) {
                auto *grey = new QGraphicsColorizeEffect(m_cover);
                grey->setColor(DSColor::black()); // greys without a tint
                grey->setStrength(1);
                m_cover->setGraphicsEffect(grey);
            }
            // Created after the cover so that it is stacked above it. As a sibling of the cover it
            // is also left out of the grey effect.
            auto *mark = new PlayMark(this);
            mark->setGeometry(rect());
        }
    }

    // Whether it shows that state of the segment as it is (its face, its
    // cover and the grey of a discarded one).
    bool showsAlike(const SegStatus &segment) const
    {
        // Compares with the segment the button was built from, in the fields that are fixed into
        // its look. Other changes, such as a new duration, do not need a new preview.
        return lookOf(segment) == m_look && segment.discarded == m_segment.discarded
            && segment.outputURL == m_segment.outputURL;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Allocated in device pixels so the face stays sharp on scaled screens. At a ratio of 2, a
        // 28 point disc would cover 56 pixels.
        QImage face(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        // Lets the painter below work in logical coordinates, the same as rect().
        face.setDevicePixelRatio(devicePixelRatioF());
        face.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the image is converted or drawn, since an
            // image should not be changed while a painter is active on it.
            QPainter p(&face);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            const QRectF frame(rect());
            QPainterPath shape;
            shape.addRoundedRect(frame, kRadius, kRadius);
            switch (m_look) {
            case Look::succeeded:
                break; // the cover and the play mark are children
            case Look::working:
                p.fillPath(shape, DSColor::control());
                break;
            case Look::failed:
                p.fillPath(shape, DSColor::dangerTint());
                p.setPen(DSColor::danger());
                p.setFont(designFont(13));
                p.drawText(frame, Qt::AlignCenter, QStringLiteral("⚠"));
                break;
            case Look::waiting:
                p.fillPath(shape, DSColor::control());
                p.setPen(DSColor::inkPale());
                p.setFont(designFont(12, QFont::Bold));
                p.drawText(frame, Qt::AlignCenter, QStringLiteral("❚❚"));
                break;
            }
        }
        if (m_segment.discarded)
            face = face.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), face);
    }

private:
    // A copy taken at construction and never updated. The card replaces the button when showsAlike
    // reports a difference.
    SegStatus m_segment;
    Look m_look;
    VideoCoverThumb *m_cover = nullptr;
};

// The regenerate button: arrow, "重抽这段" and the price, outlined.
class RegenerateButton final : public KitButton
{
public:
    // The price text is fixed here, so a new price needs a new button. The card compares prices in
    // setState for this reason.
    RegenerateButton(qint64 price, QWidget *parent)
        : KitButton(parent)
        , m_price(QString::number(price) + QStringLiteral(" 词元"))
    {
        setText(QStringLiteral("重抽这段"));
        setAccessibleName(QStringLiteral("重抽这段 ") + m_price);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QString price() const { return m_price; }

    QSize sizeHint() const override
    {
        // Adds the three text widths, two gaps of 6 and a margin of 12 at both ends. Texts of 10,
        // 50 and 40 give 10 + 6 + 50 + 6 + 40 + 24 = 136. The fonts and gaps must match those in
        // paintEvent, or the price would be cut off or sit off balance.
        const qreal width = QFontMetricsF(designFont(10, QFont::Bold)).horizontalAdvance(QStringLiteral("↺")) + 6
            + QFontMetricsF(designFont(11.5, QFont::DemiBold)).horizontalAdvance(text()) + 6
            + QFontMetricsF(designFont(10.5)).horizontalAdvance(m_price) + 24;
        return QSize(int(std::ceil(width)), 28);
    }
    // Same as the hint, so a layout does not squeeze the button below its texts. FitRow relies on
    // this when it works out its narrowest width.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        WidgetPaint::strokeRoundedRect(p, QRectF(rect()), 8, DSColor::brandOutline(), 1);
        const QColor ink = isEnabled() ? DSColor::brandDeep() : DSColor::inkFaint();
        // The left half of the 24 that sizeHint reserves for margins.
        qreal x = 12;
        // Draws one piece at x and moves x past it plus the gap of 6, so the calls below must run
        // in reading order.
        const auto draw = [&](const QString &text, const QFont &font, const QColor &color) {
            p.setFont(font);
            p.setPen(color);
            const qreal w = QFontMetricsF(font).horizontalAdvance(text);
            // One extra unit of width keeps a fractional advance from clipping the last glyph.
            p.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
            x += w + 6;
        };
        draw(QStringLiteral("↺"), designFont(10, QFont::Bold), ink);
        draw(text(), designFont(11.5, QFont::DemiBold), ink);
        // Keeps its own colour when the button is disabled, while the arrow and caption turn
        // faint.
        draw(m_price, designFont(10.5), DSColor::regenPrice());
    }

private:
    QString m_price;
};

// Widgets side by side (sideSpacing apart) when they fit the width given,
// else one above the other (stackSpacing apart): the regenerate button and
// its count, the header's number and badge, a status notice and its pill.
// So a card narrows down to its widest single part.
class FitRow final : public QWidget
{
public:
    // Starts side by side. The first resize decides whether the row has to stack.
    FitRow(int sideSpacing, int stackSpacing, QWidget *parent)
        : QWidget(parent)
        , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
        , m_sideSpacing(sideSpacing)
        , m_stackSpacing(stackSpacing)
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(sideSpacing);
    }

    void add(QWidget *widget) { m_layout->addWidget(widget, 0, Qt::AlignLeft | Qt::AlignVCenter); }
    // Puts widget where old was (old is left to the caller), side by side
    // or stacked as the width now asks.
    void replace(QWidget *old, QWidget *widget)
    {
        // replaceWidget hands back the layout item of the old widget, which the caller owns.
        // Deleting the item leaves the widget itself alive.
        delete m_layout->replaceWidget(old, widget);
        // The new widget may be wider or narrower than the old one while the row keeps its size,
        // in which case no resize event would trigger this.
        refit();
    }
    bool stacked() const { return m_layout->direction() == QBoxLayout::TopToBottom; }

    // As wide as the widgets side by side, so that a row that has the room
    // gives it back after a narrower spell; the height is the current
    // arrangement's.
    QSize sizeHint() const override { return QSize(sideBySideWidth(), QWidget::sizeHint().height()); }

    // The widest single item, because stacking is what the row falls back to. Items with minimum
    // widths of 60 and 50 give 60, which lets the card shrink past the point where they fit on one
    // line.
    QSize minimumSizeHint() const override
    {
        int width = 0;
        for (int i = 0; i < m_layout->count(); ++i)
            width = std::max(width, m_layout->itemAt(i)->minimumSize().width());
        return QSize(width, QWidget::minimumSizeHint().height());
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        refit();
    }

private:
    // Stacks when the width falls short of the side by side need. Items of 60 and 50 with a
    // spacing of 7 need 117, so 117 keeps them on one line and 116 stacks them. The layout is
    // touched only when the direction changes, so ordinary resizes do not invalidate it.
    void refit()
    {
        const bool stack = width() < sideBySideWidth();
        if (stack != stacked()) {
            m_layout->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
            m_layout->setSpacing(stack ? m_stackSpacing : m_sideSpacing);
        }
    }

    // Summed from the items rather than asked of the layout, whose own hint describes the current
    // direction. While stacked that hint would be the narrower one, and the row could not tell
    // when it has room to unstack.
    int sideBySideWidth() const
    {
        int width = 0;
        for (int i = 0; i < m_layout->count(); ++i)
            width += m_layout->itemAt(i)->sizeHint().width();
        // The lower bound of 0 keeps an empty row from subtracting a spacing.
        return width + m_sideSpacing * std::max(0, m_layout->count() - 1);
    }

    QBoxLayout *m_layout;
    int m_sideSpacing;
    int m_stackSpacing;
};

} // namespace

// Works out the padding that centres the text in a pill of kActionPillHeight. A text height of 16
// in a pill of 28 would give 6 above and below, and a text taller than the pill gives 0 instead of
// a negative value. An odd remainder loses one unit to integer division, so the pills also get a
// fixed height where they are built.
Buttons::Size actionPillSize()
{
    const int textHeight = QFontMetrics(designFont(11.5, QFont::DemiBold)).height();
    return {11.5, QFont::DemiBold, 13, std::max(0, (kActionPillHeight - textHeight) / 2), 8};
}

// Builds the fixed frame of the card and fills it from the first state. The board is held by
// reference and has to outlive the card. The order matters in places, since the build helpers read
// m_state and some of the members set here.
BoardSegmentCard::BoardSegmentCard(BoardView &board, State state, QWidget *parent)
    : QFrame(parent)
    , m_board(board)
    , m_state(std::move(state))
{
    setObjectName(id());
    setMinimumHeight(126);
    // The minimum policy lets the card grow taller than its hint but not be squeezed below it, so
    // wrapped texts keep their room.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(11, 11, 11, 11);
    m_row->setSpacing(12);
    m_preview = buildPreview();
    m_row->addWidget(m_preview, 0, Qt::AlignTop);

    auto *info = new QWidget(this);
    m_column = bareColumn(info, 0);

    // The header: number and length, then the badge (below them when the
    // card is too narrow for one line).
    auto *header = new FitRow(7, 4, info);
    // Must be set before buildBadge runs, which uses it as the badge's parent.
    m_header = header;
    header->setObjectName(id(QStringLiteral(".header")));
    auto *numbers = new QWidget(header);
    m_numbersRow = bareRow(numbers, 7);
    // Left empty on purpose, as refreshParts writes the number at the end of the constructor.
    m_number = makePlainLabel(QString(), designFont(12.5, QFont::Bold), DSColor::ink(), numbers);
    m_numbersRow->addWidget(m_number);
    header->add(numbers);
    m_badge = buildBadge();
    header->add(m_badge);
    m_column->addWidget(header, 0, Qt::AlignLeft);

    m_column->addSpacing(6);
    m_line = makeWrappedLabel(segmentLineText(m_state.segment), 11.5, QFont::Normal, DSColor::inkTertiary(), info,
                              id(QStringLiteral(".line")));
    m_column->addWidget(m_line);
    m_column->addSpacing(8);
    m_area = buildStatusArea(info);
    m_column->addWidget(m_area);
    // Takes up spare height, so the texts stay at the top when the card is taller than they need.
    m_column->addStretch(1);
    m_row->addWidget(info, 1);

    // Comes last because it writes to the preview, number, line and status area, which must all
    // exist by now.
    refreshParts();
    refreshOpacity();
}

// Moves the card to a new state while keeping the widgets that can still show it. A part is
// replaced when its look, its button set, its price or the card's position has changed.
void BoardSegmentCard::setState(State state)
{
    // An equal state ends here, so repeated updates with the same facts cost no rebuild or
    // repaint.
    if (state == m_state)
        return;
    // Read before the exchange, since drawnOpacity works from m_state.
    const qreal wasOpacity = drawnOpacity();
    // From here on m_state is the new state, which the build helpers and comparisons below depend
    // on. The old one is kept to tell what changed.
    const State was = std::exchange(m_state, std::move(state));
    if (m_state.position != was.position) {
        // Another place: every identifier follows.
        setObjectName(id());
        m_header->setObjectName(id(QStringLiteral(".header")));
        m_line->setObjectName(id(QStringLiteral(".line")));
        if (m_veil)
            m_veil->setObjectName(id(QStringLiteral(".veil")));
    }
    // A changed position forces a new preview even if it looks the same, because its object name
    // is set when it is built. The badge and status area follow the same rule.
    if (!static_cast<PreviewButton *>(m_preview)->showsAlike(m_state.segment) || m_state.position != was.position) {
        QWidget *preview = buildPreview();
        // Swaps in place, so the preview keeps its slot in the row. The returned item is ours to
        // delete, and the old widget is retired separately.
        delete m_row->replaceWidget(m_preview, preview);
        retireWidget(m_preview);
        m_preview = preview;
    }
    // Compares with what the chip shows rather than with the old state, so a state change that
    // leaves its text and colours alone keeps the chip.
    if (m_badge->text() != segmentStatusText(m_state.segment) || m_badge->fg() != segmentStatusColor(m_state.segment)
        || m_badge->bg() != segmentBadgeFill(m_state.segment) || m_state.position != was.position) {
        Chip *fresh = buildBadge();
        static_cast<FitRow *>(m_header)->replace(m_badge, fresh);
        retireWidget(m_badge);
        m_badge = fresh;
    }
    // A new price counts because RegenerateButton fixes it at construction. Changes of busy, wait
    // time or count are left to refreshParts.
    if (areaKind() != m_areaKind || regenPrice(m_state.segment) != m_areaPrice || m_state.position != was.position) {
        // The new area gets the old one's parent, the info column, and takes its place ahead of
        // the stretch.
        QWidget *area = buildStatusArea(m_area->parentWidget());
        delete m_column->replaceWidget(m_area, area);
        retireWidget(m_area);
        m_area = area;
    }
    // Runs after the rebuilds, since a new status area starts with labels and flags that are not
    // filled in yet.
    refreshParts();
    if (drawnOpacity() != wasOpacity)
        refreshOpacity();
    // Focus shows in the border that paintEvent draws and in no child widget, so a repaint is
    // enough.
    if (m_state.focused != was.focused)
        update();
}

// Writes the parts that can change without a rebuild. The constructor and setState both end up
// here, so it has to work for a new card as well as an updated one. Pointers to widgets the
// current status area does not have are null and are skipped.
void BoardSegmentCard::refreshParts()
{
    const SegStatus &seg = m_state.segment;
    m_preview->setAccessibleName(QStringLiteral("第 %1 段预览").arg(m_state.ordinal));
    // Without a playable target the preview is disabled, so its click handler is not reached by
    // the user.
    m_preview->setEnabled(segmentPreviewTarget(seg, m_state.ordinal).has_value());
    // The card's actions say the same on every card: each is read with its
    // segment, as the card shows it.
    const QString segmentName = QStringLiteral("第 ") + QString::number(m_state.ordinal) + QStringLiteral(" 段");
    m_number->setText(segmentName);
    // The length label exists only while there is a length of at least 1 to show. It is made on
    // first need and dropped when the length goes below 1, so a missing length leaves no gap in
    // the row.
    if (seg.durationSec >= 1) {
        if (!m_seconds) {
            m_seconds = makePlainLabel(QString(), designFont(11), DSColor::inkTertiary(), m_number->parentWidget());
            m_numbersRow->addWidget(m_seconds);
        }
        // Set on each pass, as the label survives a change of position that its name has to
        // follow.
        m_seconds->setObjectName(id(QStringLiteral(".seconds")));
        m_seconds->setText(QString::number(seg.durationSec) + QStringLiteral(" 秒"));
    } else if (m_seconds) {
        m_numbersRow->removeWidget(m_seconds);
        retireWidget(m_seconds);
        m_seconds = nullptr;
    }
    m_line->setText(segmentLineText(seg));

    if (m_action) {
        m_action->setEnabled(!m_state.busy);
        nameForRow(m_action, m_action->text(), segmentName);
    }
    if (m_areaText) {
        m_areaText->setText(segmentAreaText(seg, m_state.etaMin));
        setTextColor(m_areaText, segmentAreaColor(seg));
    }
    if (m_regenerate) {
        // While an earlier send is being checked, the button is disabled and its caption says so.
        // In the Unknown state it can still be clicked, and the accessible description tells of
        // the question that comes next.
        const bool checking = m_state.unsettled == UnsettledSend::State::Checking;
        m_regenerate->setEnabled(canRegenerate(seg, m_state.taskStatus) && !m_state.busy && !checking);
        const QString price = QString::number(regenPrice(seg)) + QStringLiteral(" 词元");
        m_regenerate->setText(checking ? QStringLiteral("正在确认") : QStringLiteral("重抽这段"));
        nameForRow(m_regenerate,
                   checking ? QStringLiteral("正在确认上次重抽是否已经发起") : QStringLiteral("重抽这段 ") + price,
                   segmentName);
        // An empty string clears the description left by an earlier Unknown state.
        m_regenerate->setAccessibleDescription(m_state.unsettled == UnsettledSend::State::Unknown
                                                   ? QStringLiteral("没能确认上次重抽是否已经发起,再点会先问你")
                                                   : QString());
        // Needs no null check of its own, because buildRegenerateArea sets the button and the
        // count together.
        m_regenCount->setText(QStringLiteral("已抽 ") + QString::number(seg.regenCount) + QStringLiteral("/")
                       + QString::number(kMaxRegenerations));
    }
}

void BoardSegmentCard::refreshOpacity()
{
    // A veil rather than an opacity effect, which would draw the whole card
    // again off screen on each of its paints.
    if (!m_veil && drawnOpacity() >= 1)
        return;
    if (!m_veil) {
        m_veil = new OpacityVeil(this);
        m_veil->setObjectName(id(QStringLiteral(".veil")));
    }
    m_veil->setOpacity(drawnOpacity());
}

// Creates the button without placing it. The caller puts it in the row and stores it in m_preview.
QWidget *BoardSegmentCard::buildPreview()
{
    auto *preview = new PreviewButton(m_state.segment, m_board.scriptedMode(), this);
    preview->setObjectName(id(QStringLiteral(".preview")));
    connect(preview, &QAbstractButton::clicked, this, [this] {
        // The target is worked out before the store is told of the new focus, so a state update
        // set off by that call cannot change which video is played.
        const std::optional<VideoPlayTarget> target = segmentPreviewTarget(m_state.segment, m_state.ordinal);
        m_board.store().setFocusSegIndex(m_state.segment.segIndex);
        m_board.play(target);
    });
    return preview;
}

// The chip's text and colours are fixed here, so the caller replaces it when they differ. The
// caller also places it in the header.
Chip *BoardSegmentCard::buildBadge()
{
    const SegStatus &seg = m_state.segment;
    auto *badge = new Chip(segmentStatusText(seg), segmentStatusColor(seg), segmentBadgeFill(seg), m_header);
    badge->setObjectName(id(QStringLiteral(".badge")));
    badge->setAccessibleName(segmentStatusText(seg));
    return badge;
}

// Builds object names from the position, not from the ordinal shown to the user. Position 2 with
// ".badge" gives "board.seg.2.badge", and an empty part gives the card's own name.
QString BoardSegmentCard::id(const QString &part) const
{
    return QStringLiteral("board.seg.") + QString::number(m_state.position) + part;
}

qreal BoardSegmentCard::drawnOpacity() const
{
    return m_state.segment.discarded || m_state.segment.status == QLatin1String("pending") ? 0.8 : 1.0;
}

// The order of the tests decides. A discarded segment offers restoring even if it is also capped,
// and the cap is tested before success, so a capped segment is not offered another regeneration.
BoardSegmentCard::AreaKind BoardSegmentCard::areaKind() const
{
    const SegStatus &seg = m_state.segment;
    if (seg.discarded)
        return AreaKind::restore;
    if (isCapped(seg))
        return AreaKind::capped;
    if (seg.status == QLatin1String("succeeded"))
        return AreaKind::regenerate;
    return AreaKind::text;
}

// Builds the area for the current kind and records the kind and price it was built for, which
// setState compares later. The caller places the widget and must run refreshParts afterwards to
// fill in texts and enabled flags.
QWidget *BoardSegmentCard::buildStatusArea(QWidget *parent)
{
    const SegStatus &seg = m_state.segment;
    m_areaKind = areaKind();
    m_areaPrice = regenPrice(seg);
    // These may still point into the area being replaced. Clearing them first leaves set only what
    // the chosen case creates.
    m_action = nullptr;
    m_regenerate = nullptr;
    m_regenCount = nullptr;
    m_areaText = nullptr;
    auto *area = new QWidget(parent);
    area->setObjectName(id(QStringLiteral(".status")));
    auto *row = bareRow(area, 7);

    switch (m_areaKind) {
    case AreaKind::restore: {
        auto *fit = new FitRow(7, 5, area);
        LabelButton::Look keepLook = Buttons::secondary(actionPillSize());
        keepLook.fill = DSColor::successTint();
        keepLook.text = DSColor::successDeep();
        LabelButton *keep = Buttons::make(QStringLiteral("恢复这段"), keepLook, id(QStringLiteral(".keep")), fit);
        keep->setAccessibleName(keep->text());
        keep->setFixedHeight(kActionPillHeight);
        // Reads the index at click time, as the button can stay in place while the card's state
        // moves on.
        connect(keep, &QAbstractButton::clicked, this, [this] { m_board.restoreSegment(m_state.segment.segIndex); });
        m_action = keep;
        fit->add(keep);
        fit->add(makePlainLabel(QStringLiteral("已舍弃 · 不进成片"), designFont(10.5), DSColor::inkMuted(), fit));
        row->addWidget(fit);
        break;
    }
    case AreaKind::capped: {
        auto *fit = new FitRow(7, 5, area);
        const QString cap = QStringLiteral("已到重抽上限 ") + QString::number(kMaxRegenerations) + QStringLiteral("/")
            + QString::number(kMaxRegenerations);
        QLabel *notice = makePlainLabel(cap, designFont(10.5), DSColor::inkMuted(), fit);
        notice->setObjectName(id(QStringLiteral(".capNotice")));
        fit->add(notice);
        LabelButton::Look discardLook = Buttons::secondary(actionPillSize());
        discardLook.text = DSColor::inkTertiary();
        LabelButton *discard = Buttons::make(QStringLiteral("舍弃这段"), discardLook, id(QStringLiteral(".discard")), fit);
        discard->setAccessibleName(discard->text());
        discard->setFixedHeight(kActionPillHeight);
        // Passes the segment as it stands at the click, not a copy from when the button was built.
        connect(discard, &QAbstractButton::clicked, this, [this] { m_board.confirmDiscard(m_state.segment); });
        m_action = discard;
        fit->add(discard);
        row->addWidget(fit);
        break;
    }
    case AreaKind::regenerate:
        row->addWidget(buildRegenerateArea(area));
        break;
    case AreaKind::text:
        m_areaText = makeWrappedLabel(segmentAreaText(seg, m_state.etaMin), 10.5, QFont::Normal, segmentAreaColor(seg),
                                      area, id(QStringLiteral(".statusText")));
        // The sentence takes the full width so it can wrap, and the early return skips the stretch
        // that would compete with it for room.
        row->addWidget(m_areaText, 1);
        return area;
    }
    // Keeps the button rows at the left and gives them the spare width only up to their side by
    // side size.
    row->addStretch(1);
    return area;
}

// Pairs the button with its count. The count label starts empty, and its text comes from
// refreshParts.
QWidget *BoardSegmentCard::buildRegenerateArea(QWidget *parent)
{
    const SegStatus &seg = m_state.segment;
    auto *area = new FitRow(8, 5, parent);
    area->setObjectName(id(QStringLiteral(".regenArea")));
    auto *button = new RegenerateButton(regenPrice(seg), area);
    button->setObjectName(id(QStringLiteral(".regen")));
    connect(button, &QAbstractButton::clicked, this, [this] {
        // The button takes its own click, which therefore does not reach the card's release
        // handler, so the focus is set here.
        m_board.store().setFocusSegIndex(m_state.segment.segIndex);
        m_board.confirmRegenerate(m_state.segment);
    });
    m_regenerate = button;
    area->add(button);
    QLabel *count = makePlainLabel(QString(), designFont(10.5), DSColor::inkMuted(), area);
    count->setObjectName(id(QStringLiteral(".regenCount")));
    m_regenCount = count;
    area->add(count);
    return area;
}

void BoardSegmentCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn straight: the card is as wide as the pane and as high as its
    // texts, a size a kept picture would rarely meet again.
    const QRectF frame(rect());
    if (m_state.focused)
        WidgetPaint::paintCardDirect(painter, frame, 12, DSColor::white(), DSColor::brand(), 1.5);
    else
        WidgetPaint::paintCardDirect(painter, frame, 12, DSColor::white(), DSColor::hairline(), 1);
}

void BoardSegmentCard::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from going on to the parent and makes the card receive the
    // matching release.
    event->accept();
}

void BoardSegmentCard::mouseReleaseEvent(QMouseEvent *event)
{
    // The release arrives even if the pointer has left the card since the press, so letting go
    // outside cancels the selection.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_board.store().setFocusSegIndex(m_state.segment.segIndex);
    event->accept();
}

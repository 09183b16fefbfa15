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
#include "ui/Chip.h"
#include "ui/KitButton.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PlainLabel.h"
#include "ui/VideoCoverThumb.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QGraphicsColorizeEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

namespace {


enum class Look { succeeded, working, failed, waiting };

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

constexpr qreal kRadius = 9;

// The play mark over a finished segment's cover: a pale disc with a white
// triangle.
class PlayMark final : public QWidget
{
public:
    explicit PlayMark(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QPointF centre = QRectF(rect()).center();
        p.setPen(Qt::NoPen);
        p.setBrush(DSColor::washOnDark());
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
        setFixedSize(BoardSegmentCard::kThumbWidth, BoardSegmentCard::kThumbHeight);
        if (m_look == Look::working) {
            auto *spinner = new ActivityIndicator(14, this);
            spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
            spinner->move((width() - spinner->sizeHint().width()) / 2, (height() - spinner->sizeHint().height()) / 2);
        }
        if (m_look == Look::succeeded) {
            // The video's cover, cut to the rounded frame, under the play mark.
            m_cover = new VideoCoverThumb(scriptedMode, segment.outputURL, BoardSegmentCard::kThumbWidth, this);
            m_cover->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_cover->setGeometry(rect());
            QPainterPath frame;
            frame.addRoundedRect(QRectF(rect()), kRadius, kRadius);
            m_cover->setMask(QRegion(frame.toFillPolygon().toPolygon()));
            if (segment.discarded) {
                auto *grey = new QGraphicsColorizeEffect(m_cover);
                grey->setColor(DSColor::black()); // greys without a tint
                grey->setStrength(1);
                m_cover->setGraphicsEffect(grey);
            }
            auto *mark = new PlayMark(this);
            mark->setGeometry(rect());
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QImage face(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        face.setDevicePixelRatio(devicePixelRatioF());
        face.fill(Qt::transparent);
        {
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
    SegStatus m_segment;
    Look m_look;
    VideoCoverThumb *m_cover = nullptr;
};

// The regenerate button: arrow, "重抽这段" and the price, outlined.
class RegenerateButton final : public KitButton
{
public:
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
        const qreal width = QFontMetricsF(designFont(10, QFont::Bold)).horizontalAdvance(QStringLiteral("↺")) + 6
            + QFontMetricsF(designFont(11.5, QFont::DemiBold)).horizontalAdvance(text()) + 6
            + QFontMetricsF(designFont(10.5)).horizontalAdvance(m_price) + 24;
        return QSize(int(std::ceil(width)), 28);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        WidgetPaint::strokeRoundedRect(p, QRectF(rect()), 8, DSColor::brandOutline(), 1);
        const QColor ink = isEnabled() ? DSColor::brandDeep() : DSColor::inkFaint();
        qreal x = 12;
        const auto draw = [&](const QString &text, const QFont &font, const QColor &color) {
            p.setFont(font);
            p.setPen(color);
            const qreal w = QFontMetricsF(font).horizontalAdvance(text);
            p.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
            x += w + 6;
        };
        draw(QStringLiteral("↺"), designFont(10, QFont::Bold), ink);
        draw(text(), designFont(11.5, QFont::DemiBold), ink);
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
    bool stacked() const { return m_layout->direction() == QBoxLayout::TopToBottom; }

    // As wide as the widgets side by side, so that a row that has the room
    // gives it back after a narrower spell; the height is the current
    // arrangement's.
    QSize sizeHint() const override { return QSize(sideBySideWidth(), QWidget::sizeHint().height()); }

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
        const bool stack = width() < sideBySideWidth();
        if (stack != stacked()) {
            m_layout->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
            m_layout->setSpacing(stack ? m_stackSpacing : m_sideSpacing);
        }
    }

private:
    int sideBySideWidth() const
    {
        int width = 0;
        for (int i = 0; i < m_layout->count(); ++i)
            width += m_layout->itemAt(i)->sizeHint().width();
        return width + m_sideSpacing * std::max(0, m_layout->count() - 1);
    }

    QBoxLayout *m_layout;
    int m_sideSpacing;
    int m_stackSpacing;
};

} // namespace

Buttons::Size actionPillSize()
{
    const int textHeight = QFontMetrics(designFont(11.5, QFont::DemiBold)).height();
    return {11.5, QFont::DemiBold, 13, std::max(0, (kActionPillHeight - textHeight) / 2), 8};
}

BoardSegmentCard::BoardSegmentCard(BoardView &board, State state, QWidget *parent)
    : QFrame(parent)
    , m_board(board)
    , m_state(std::move(state))
{
    setObjectName(id());
    setMinimumHeight(126);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    const SegStatus &seg = m_state.segment;

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(11, 11, 11, 11);
    row->setSpacing(12);

    auto *preview = new PreviewButton(seg, m_board.scriptedMode(), this);
    preview->setObjectName(id(QStringLiteral(".preview")));
    preview->setAccessibleName(QStringLiteral("第 %1 段预览").arg(m_state.ordinal));
    const std::optional<VideoPlayTarget> target = segmentPreviewTarget(seg, m_state.ordinal);
    preview->setEnabled(target.has_value());
    connect(preview, &QAbstractButton::clicked, this, [this, target] {
        m_board.store().setFocusSegIndex(m_state.segment.segIndex);
        m_board.play(target);
    });
    row->addWidget(preview, 0, Qt::AlignTop);

    auto *info = new QWidget(this);
    auto *column = bareColumn(info, 0);

    // The header: number and length, then the badge (below them when the
    // card is too narrow for one line).
    auto *header = new FitRow(7, 4, info);
    header->setObjectName(id(QStringLiteral(".header")));
    auto *numbers = new QWidget(header);
    auto *numbersRow = bareRow(numbers, 7);
    numbersRow->addWidget(makePlainLabel(QStringLiteral("第 ") + QString::number(m_state.ordinal) + QStringLiteral(" 段"),
                                         designFont(12.5, QFont::Bold), DSColor::ink(), numbers));
    if (seg.durationSec >= 1) {
        QLabel *seconds = makePlainLabel(QString::number(seg.durationSec) + QStringLiteral(" 秒"), designFont(11),
                                         DSColor::inkTertiary(), numbers);
        seconds->setObjectName(id(QStringLiteral(".seconds")));
        numbersRow->addWidget(seconds);
    }
    header->add(numbers);
    auto *badge = new Chip(segmentStatusText(seg), segmentStatusColor(seg), segmentBadgeFill(seg), header);
    badge->setObjectName(id(QStringLiteral(".badge")));
    badge->setAccessibleName(segmentStatusText(seg));
    header->add(badge);
    column->addWidget(header, 0, Qt::AlignLeft);

    column->addSpacing(6);
    column->addWidget(
        makeWrappedLabel(segmentLineText(seg), 11.5, QFont::Normal, DSColor::inkTertiary(), info, id(QStringLiteral(".line"))));
    column->addSpacing(8);
    column->addWidget(buildStatusArea(info));
    column->addStretch(1);
    row->addWidget(info, 1);

    if (drawnOpacity() < 1) {
        auto *effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(drawnOpacity());
        setGraphicsEffect(effect);
    }
}

QString BoardSegmentCard::id(const QString &part) const
{
    return QStringLiteral("board.seg.") + QString::number(m_state.position) + part;
}

qreal BoardSegmentCard::drawnOpacity() const
{
    return m_state.segment.discarded || m_state.segment.status == QLatin1String("pending") ? 0.8 : 1.0;
}

QWidget *BoardSegmentCard::buildStatusArea(QWidget *parent)
{
    const SegStatus &seg = m_state.segment;
    auto *area = new QWidget(parent);
    area->setObjectName(id(QStringLiteral(".status")));
    auto *row = bareRow(area, 7);
    const qint64 segIndex = seg.segIndex;

    if (seg.discarded) {
        auto *fit = new FitRow(7, 5, area);
        LabelButton::Look keepLook = Buttons::secondary(actionPillSize());
        keepLook.fill = DSColor::successTint();
        keepLook.text = DSColor::successDeep();
        LabelButton *keep = Buttons::make(QStringLiteral("恢复这段"), keepLook, id(QStringLiteral(".keep")), fit);
        keep->setAccessibleName(keep->text());
        keep->setFixedHeight(kActionPillHeight);
        keep->setEnabled(!m_state.busy);
        connect(keep, &QAbstractButton::clicked, this, [this, segIndex] { m_board.restoreSegment(segIndex); });
        fit->add(keep);
        fit->add(makePlainLabel(QStringLiteral("已舍弃 · 不进成片"), designFont(10.5), DSColor::inkMuted(), fit));
        row->addWidget(fit);
    } else if (isCapped(seg)) {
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
        discard->setEnabled(!m_state.busy);
        connect(discard, &QAbstractButton::clicked, this, [this] { m_board.confirmDiscard(m_state.segment); });
        fit->add(discard);
        row->addWidget(fit);
    } else if (seg.status == QLatin1String("succeeded")) {
        row->addWidget(buildRegenerateArea(area));
    } else {
        row->addWidget(makeWrappedLabel(segmentAreaText(seg, m_state.etaMin), 10.5, QFont::Normal, segmentAreaColor(seg),
                                        area, id(QStringLiteral(".statusText"))),
                       1);
        return area;
    }
    row->addStretch(1);
    return area;
}

QWidget *BoardSegmentCard::buildRegenerateArea(QWidget *parent)
{
    const SegStatus &seg = m_state.segment;
    auto *area = new FitRow(8, 5, parent);
    area->setObjectName(id(QStringLiteral(".regenArea")));
    auto *button = new RegenerateButton(regenPrice(seg), area);
    button->setObjectName(id(QStringLiteral(".regen")));
    const bool checking = m_state.unsettled == UnsettledSend::State::Checking;
    button->setEnabled(canRegenerate(seg, m_state.taskStatus) && !m_state.busy && !checking);
    if (checking) {
        button->setText(QStringLiteral("正在确认"));
        button->setAccessibleName(QStringLiteral("正在确认上次重抽是否已经发起"));
    } else if (m_state.unsettled == UnsettledSend::State::Unknown) {
        button->setAccessibleDescription(QStringLiteral("没能确认上次重抽是否已经发起,再点会先问你"));
    }
    connect(button, &QAbstractButton::clicked, this, [this] {
        m_board.store().setFocusSegIndex(m_state.segment.segIndex);
        m_board.confirmRegenerate(m_state.segment);
    });
    area->add(button);
    QLabel *count = makePlainLabel(QStringLiteral("已抽 ") + QString::number(seg.regenCount) + QStringLiteral("/")
                                       + QString::number(kMaxRegenerations),
                                   designFont(10.5), DSColor::inkMuted(), area);
    count->setObjectName(id(QStringLiteral(".regenCount")));
    area->add(count);
    return area;
}

void BoardSegmentCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    if (m_state.focused) {
        WidgetPaint::paintCard(painter, frame, 12, DSColor::white(), DSColor::brand(), 1.5);
    } else {
        WidgetPaint::paintCard(painter, frame, 12, DSColor::white(), DSColor::hairline(), 1);
    }
}

void BoardSegmentCard::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void BoardSegmentCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_board.store().setFocusSegIndex(m_state.segment.segIndex);
    event->accept();
}

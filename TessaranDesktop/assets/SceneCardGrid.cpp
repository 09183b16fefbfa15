/*
 * Paints scene cards in a scrolling grid without a widget for each card. SceneCardDelegate works
 * out the rectangles and draws, while SceneCardGrid owns the model, the thumbnails and the turning
 * indicators. Thumbnails are SceneThumb widgets under a hidden holder; the delegate gets them as
 * pixmaps through a callback into thumbPicture. Scrolling, layout and data changes meet in
 * cardsMoved, which makes missing thumbnails, places the widgets and then finds the card under the
 * pointer again. m_thumbs and m_spinners are keyed by scene id, and entries that no longer match
 * the model are dropped on the way.
 */
#include "assets/SceneCardGrid.h"

#include "assets/AssetTexts.h"
#include "assets/SceneCardModel.h"
#include "ui/ActivityIndicator.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/SceneThumb.h"
#include "ui/ThumbImage.h"
#include "ui/WidgetPaint.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr int kTextMargin = 7;
constexpr int kTextSideMargin = 9;
constexpr int kLineSpacing = 1;
constexpr int kBadgeInset = 6;
constexpr int kBadgePadH = 7;
constexpr int kBadgePadV = 1;
constexpr qreal kBadgeRadius = 8;
constexpr int kCaptionGap = 7;

// The fonts and heights here are function statics, made on first use: at program start there would
// be no application object yet to make fonts with.
const QFont &nameFont()
{
    static const QFont font = designFont(11, QFont::DemiBold);
    return font;
}

const QFont &stateFont()
{
    static const QFont font = designFont(9.5);
    return font;
}

const QFont &badgeFont()
{
    static const QFont font = designFont(9.5, QFont::Bold);
    return font;
}

const QFont &captionFont()
{
    static const QFont font = designFont(10);
    return font;
}

// A line of Latin and Chinese text: the fallback font of the Chinese
// characters may stand taller than the font itself.
int lineHeight(const QFont &font)
{
    const QFontMetrics metrics(font);
    // The large rectangle only keeps the sample from being limited. If the font reports 13 and the
    // sample with its Chinese characters needs 16, the line gets 16.
    const QRect line = metrics.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::TextSingleLine,
                                            QStringLiteral("Ag场景标准化"));
    return qMax(metrics.height(), line.height());
}

int nameHeight()
{
    static const int height = lineHeight(nameFont());
    return height;
}

int stateHeight()
{
    static const int height = lineHeight(stateFont());
    return height;
}

int captionHeight()
{
    static const int height = lineHeight(captionFont());
    return height;
}

QString captionText()
{
    return QStringLiteral("标准化处理中");
}

} // namespace

// MARK: delegate

SceneCardDelegate::SceneCardDelegate(SceneCardModel *model, std::function<QPixmap(int row)> pictureOf,
                                     QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_pictureOf(std::move(pictureOf))
{
}

// The same for every card, so it is worked out once. With a name line of 16 and a state line of 14
// the text area adds 7 + 16 + 1 + 14 + 7 = 45 to the thumbnail's height.
int SceneCardDelegate::cardHeight()
{
    static const int height = kThumbHeight + kTextMargin + nameHeight() + kLineSpacing + stateHeight() + kTextMargin;
    return height;
}

QRect SceneCardDelegate::thumbRect(const QRect &card)
{
    return QRect(card.left(), card.top(), card.width(), kThumbHeight);
}

QRect SceneCardDelegate::nameRect(const QRect &card)
{
    // A card 160 wide leaves 160 - 18 = 142 for the name. A card narrower than both margins gives
    // a width of 0, not a negative one.
    return QRect(card.left() + kTextSideMargin, card.top() + kThumbHeight + kTextMargin,
                 qMax(0, card.width() - 2 * kTextSideMargin), nameHeight());
}

QRect SceneCardDelegate::stateRect(const QRect &card)
{
    const QRect name = nameRect(card);
    // QRect::bottom() is the last row inside the rectangle, hence the 1 before the spacing: a name
    // at 107 with height 16 ends at 122, and the state line starts at 124.
    return QRect(name.left(), name.bottom() + 1 + kLineSpacing, name.width(), stateHeight());
}

QRect SceneCardDelegate::badgeRect(const QRect &card, const QString &text)
{
    const QFontMetrics metrics(badgeFont());
    // The badge grows with its text up to the card's insets. On a card 160 wide the room is 160 -
    // 12 - 14 = 134: a text of 50 makes a badge of 64, a text of 200 one of 148, which leaves 6 on
    // each side.
    const int room = qMax(0, card.width() - 2 * kBadgeInset - 2 * kBadgePadH);
    const int textWidth = qMin(metrics.horizontalAdvance(text), room);
    return QRect(card.left() + kBadgeInset, card.top() + kBadgeInset, textWidth + 2 * kBadgePadH,
                 metrics.height() + 2 * kBadgePadV);
}

QRect SceneCardDelegate::coverSpinnerRect(const QRect &card)
{
    // Spinner, gap and caption are centred as one group. With a spinner of 16 and a caption of 13
    // the group is 36 high, so in a thumbnail of 100 it would start at 32. paint() puts the
    // caption below this rectangle with the same gap, so the two must change together.
    const int group = kSpinnerSide + kCaptionGap + captionHeight();
    const int top = card.top() + (kThumbHeight - group) / 2;
    return QRect(card.left() + (card.width() - kSpinnerSide) / 2, top, kSpinnerSide, kSpinnerSide);
}

QColor SceneCardDelegate::outlineColor(const SceneCard &card)
{
    // A scene that is the default for at least one id gets the brand colour, and outlineWidth
    // makes its line thicker by the same test.
    if (!card.defaultForTpaIds.isEmpty())
        return DSColor::brand();
    return DSColor::stroke();
}

qreal SceneCardDelegate::outlineWidth(const SceneCard &card)
{
    return card.defaultForTpaIds.isEmpty() ? 0.5 : 2.0;
}

QColor SceneCardDelegate::coverColor()
{
    return DSColor::control();
}

QSize SceneCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The width is the one the view offers; the height alone is the card's own.
    return QSize(option.rect.width(), cardHeight());
}

void SceneCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Child indexes stand for the parts of a card, which are painted with the card itself.
    if (!index.isValid() || index.parent().isValid() || index.row() >= m_model->rowCount())
        return;
    QPainter &p = *painter;
    // The painter goes on to the next card, so the pen, hints and clip set here must not stay on
    // it.
    WidgetPaint::PainterStateGuard guard(p);
    p.setRenderHint(QPainter::Antialiasing);
    const int row = index.row();
    const SceneCard &card = m_model->card(row);
    const QRect r = option.rect;
    // The order counts: white card, picture or cover, texts and badge, then the outline on top.
    WidgetPaint::paintCard(p, QRectF(r), kCornerRadius, DSColor::white());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(r), kCornerRadius, kCornerRadius);
    {
        // The thumbnail area reaches the card's top corners: below them its
        // sides are those of the card, so a plain rectangle clip cuts it
        // there, in bands kept on the painting thread; only the band of the
        // corners is cut to the rounded outline.
        const QRect thumbArea = thumbRect(r);
        // Rounded up so that the band covers the whole curve: a radius of 9.5 would need 10 rows.
        // A thumbnail lower than that limits the band to its own height.
        const int cornerBand = std::min(thumbArea.height(), int(std::ceil(kCornerRadius)));
        // The callback can run several times, each under a different clip, so it must draw the
        // same thing every time.
        const auto inThumbArea = [&](const std::function<void()> &paint) {
            WidgetPaint::paintInBands(p, thumbArea.adjusted(0, cornerBand, 0, 0), paint, 1);
            WidgetPaint::PainterStateGuard corners(p);
            p.setClipPath(shape, Qt::IntersectClip);
            // Both clips apply together: what remains is the top band inside the rounded outline.
            p.setClipRect(QRect(thumbArea.topLeft(), QSize(thumbArea.width(), cornerBand)), Qt::IntersectClip);
            paint();
        };
        // A card being standardized shows the cover even if it has an address, and ensureThumbs
        // makes no thumbnail for it.
        if (SceneCardModel::isStandardizing(card)) {
            // The cover stands in the thumbnail's place until the scene is
            // standardized; the grid's indicator turns above the caption.
            inThumbArea([&] { p.fillRect(thumbArea, coverColor()); });
        } else if (const QPixmap picture = m_pictureOf ? m_pictureOf(row) : QPixmap(); !picture.isNull()) {
            // With no picture nothing is drawn here, and the white of the card stays.
            inThumbArea([&] { p.drawPixmap(thumbArea.topLeft(), picture); });
        }
    }
    {
        // The texts over the picture and the text area: cut to the card's
        // corners, the outline drawn over them.
        WidgetPaint::PainterStateGuard clipped(p);
        p.setClipPath(shape, Qt::IntersectClip);
        if (SceneCardModel::isStandardizing(card)) {
            const QRect spinner = coverSpinnerRect(r);
            const qreal room = std::max(0, r.width() - 2 * kBadgeInset);
            // The extra point keeps a fractional width from cutting the caption's end; on a narrow
            // card the room between the insets sets the limit.
            const qreal width = std::min<qreal>(QFontMetricsF(captionFont()).horizontalAdvance(captionText()) + 1, room);
            p.setPen(DSColor::inkMuted());
            m_lines.draw(p,
                         QRectF(r.left() + (r.width() - width) / 2, spinner.bottom() + 1 + kCaptionGap, width,
                                captionHeight()),
                         captionText(), captionFont());
        }
        if (!card.defaultForTpaIds.isEmpty()) {
            const QString text = SceneCardModel::badgeText(card, m_model->options());
            const QRect badge = badgeRect(r, text);
            WidgetPaint::paintCard(p, QRectF(badge), kBadgeRadius, DSColor::brand());
            p.setPen(DSColor::white());
            // The padding that badgeRect added around the text is taken off again.
            m_lines.draw(p, QRectF(badge.adjusted(kBadgePadH, kBadgePadV, -kBadgePadH, -kBadgePadV)), text, badgeFont());
        }
        p.setPen(DSColor::ink());
        m_lines.draw(p, QRectF(nameRect(r)), SceneCardModel::shownName(card), nameFont());
        p.setPen(SceneCardModel::isStandardizing(card) ? DSColor::warning() : DSColor::inkMuted());
        m_lines.draw(p, QRectF(stateRect(r)), standardizeStatusText(card.standardizeStatus), stateFont());
    }
    // Drawn after the block above has given up its clip, so the rounded path doesn't cut the
    // line's outer part.
    WidgetPaint::strokeRoundedRect(p, QRectF(r), kCornerRadius, outlineColor(card), outlineWidth(card));
}

// MARK: grid

SceneCardGrid::SceneCardGrid(AssetsStore *store, bool scriptedMode, QWidget *parent)
    : CardGridView(parent)
    , m_scriptedMode(scriptedMode)
    , m_model(new SceneCardModel(store, this))
    , m_delegate(new SceneCardDelegate(m_model, [this](int row) { return thumbPicture(row); }, this))
    , m_thumbHolder(new QWidget(this))
{
    setObjectName(QStringLiteral("scene.grid"));
    // The holder is never shown: the thumbnails under it exist to be grabbed as pixmaps, not to
    // appear themselves.
    m_thumbHolder->hide();
    Layout layout;
    layout.minColumnWidth = kMinColumnWidth;
    layout.columnSpacing = kColumnSpacing;
    layout.rowSpacing = kRowSpacing;
    layout.padH = kPadH;
    layout.padTop = kPadTop;
    layout.leadingCell = true;
    layout.footerTop = kFooterTop;
    layout.footerBottom = kFooterBottom;
    // Every card has the same height, so the row isn't looked at.
    layout.cardHeight = [](int) { return SceneCardDelegate::cardHeight(); };
    setGridLayout(std::move(layout));
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    verticalScrollBar()->setSingleStep(40);
    // The card under the pointer shows its action bar: moves without a
    // button pressed are followed.
    viewport()->setMouseTracking(true);
    // Makes Qt send the viewport the hover events that viewportEvent reads.
    viewport()->setAttribute(Qt::WA_Hover);
    // Neither the viewport nor the view fills its background, so what lies behind shows between
    // the cards.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    updateGeometries();
}

SceneCardGrid::~SceneCardGrid()
{
    // A state change of an image that arrives during teardown finds the lifetime ended and leaves
    // the members alone.
    m_lifetime.end();
}

// Null for a row out of range and also for a card without a thumbnail, which is normal while it is
// being standardized or lies far from the shown part.
SceneThumb *SceneCardGrid::thumb(int row) const
{
    if (row < 0 || row >= m_model->rowCount())
        return nullptr;
    const auto it = m_thumbs.constFind(m_model->card(row).id);
    return it == m_thumbs.cend() ? nullptr : it->widget;
}

QRect SceneCardGrid::partRect(int row, int part, const QRect &card) const
{
    // The part is a position in this card's own list, so the same number may mean another part on
    // another card. The rectangles come from the delegate, which keeps them where the parts are
    // painted.
    const QList<SceneCardModel::Part> parts = SceneCardModel::parts(m_model->card(row));
    if (part >= parts.size())
        return {};
    switch (parts.at(part)) {
    case SceneCardModel::Part::Name:
        return SceneCardDelegate::nameRect(card);
    case SceneCardModel::Part::State:
        return SceneCardDelegate::stateRect(card);
    case SceneCardModel::Part::Badge:
        // The badge's width depends on its text, so the text is built again as in paint().
        return SceneCardDelegate::badgeRect(card, SceneCardModel::badgeText(m_model->card(row), m_model->options()));
    case SceneCardModel::Part::Cover:
        return SceneCardDelegate::thumbRect(card);
    }
    return {};
}

// Notes where the pointer is, then hands each event on; none is consumed here. The position sits
// in a different event class for each group of types, hence the separate casts.
bool SceneCardGrid::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        setPointer(static_cast<QMouseEvent *>(event)->position().toPoint());
        break;
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        setPointer(static_cast<QHoverEvent *>(event)->position().toPoint());
        break;
    case QEvent::Enter:
        setPointer(static_cast<QEnterEvent *>(event)->position().toPoint());
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        setPointer(std::nullopt);
        break;
    case QEvent::LayoutRequest:
        // The leading cell or the footer asks for another size.
        updateGeometries();
        break;
    default:
        break;
    }
    return QAbstractItemView::viewportEvent(event);
}

void SceneCardGrid::setPointer(std::optional<QPoint> at)
{
    // The point is kept, not just the card, because cardsMoved asks again with it when the cards
    // move under a resting pointer.
    m_pointer = at;
    std::optional<quint64> now;
    // Without a pointer, or between two cards, the id stays empty.
    if (at) {
        const QModelIndex index = indexAt(*at);
        if (index.isValid())
            now = m_model->card(index.row()).id;
    }
    // Ids are compared, not rows: a card that moved to another row but is still under the pointer
    // raises no signal.
    if (now == m_under)
        return;
    const std::optional<quint64> was = m_under;
    // Stored before the signals, so a slot that leads back here compares with the new card. Going
    // from scene 5 to scene 8 emits cardEntered(8) and then cardLeft(5).
    m_under = now;
    // The new card first: a card's leave clears the hover only while it is
    // still that card's.
    if (now)
        Q_EMIT cardEntered(*now);
    if (was)
        Q_EMIT cardLeft(*was);
}

void SceneCardGrid::paintEvent(QPaintEvent *event)
{
    // The thumbnails the cards are painted with are made first.
    if (m_model->rowCount() > 0 && columnCount() > 0)
        ensureThumbs();
    paintCards(event);
}

void SceneCardGrid::scrollContentsBy(int dx, int dy)
{
    // Scrolling brings other cards near the shown part and under the pointer, so both are worked
    // out afterwards.
    QAbstractItemView::scrollContentsBy(dx, dy);
    cardsMoved();
}

// The thumbnails are resized and not made anew, so images already loaded are kept. The pixmaps and
// shared placeholders have the old width and are dropped.
void SceneCardGrid::columnWidthChanged()
{
    m_placeholders.clear();
    for (Thumb &thumb : m_thumbs) {
        thumb.widget->resize(columnWidth(), SceneCardDelegate::kThumbHeight);
        thumb.picture = QPixmap();
    }
}

void SceneCardGrid::laidOut()
{
    cardsMoved();
}

void SceneCardGrid::cardsMoved()
{
    // The signal at the end comes last, so its receivers find the widgets placed and the hovered
    // card up to date.
    ensureThumbs();
    placeWidgets();
    // The pointer stays where it was: the card under it may be another now.
    if (m_pointer)
        setPointer(m_pointer);
    Q_EMIT cardsPlaced();
}

void SceneCardGrid::ensureThumbs()
{
    // Without columns there is no width to give a thumbnail.
    if (columnCount() <= 0)
        return;
    // Maps each scene to its present row, so the check below is a lookup and not a search through
    // the cards.
    QHash<quint64, int> rows;
    const QList<SceneCard> &cards = m_model->cards();
    for (int i = 0; i < cards.size(); ++i)
        rows.insert(cards.at(i).id, i);
    // A thumbnail shows one address under the placeholder of one position.
    for (auto it = m_thumbs.begin(); it != m_thumbs.end();) {
        const auto row = rows.constFind(it.key());
        // A thumbnail goes when its scene has gone, is being standardized, or has another address
        // or row. A scene inserted at the top moves the one in row 3 to row 4, so its seed of 3 no
        // longer fits and the thumbnail is made again.
        const bool keep = row != rows.cend() && !SceneCardModel::isStandardizing(cards.at(*row))
            && cards.at(*row).url == it->url && *row == it->seed;
        if (keep) {
            ++it;
            continue;
        }
        delete it->widget;
        // erase returns the next entry, so the loop steps on by itself only when one is kept.
        it = m_thumbs.erase(it);
    }
    // Cards within half a screen of the shown part: their pictures are on
    // their way before they are scrolled to, and few are made in one turn.
    const int margin = viewport()->height() / 2;
    // With a viewport 800 high the range goes from -400 to 1200.
    const QRect near = viewport()->rect().adjusted(0, -margin, 0, margin);
    for (int row = 0; row < cards.size(); ++row) {
        const SceneCard &card = cards.at(row);
        if (m_thumbs.contains(card.id) || SceneCardModel::isStandardizing(card) || !cardRect(row).intersects(near))
            continue;
        // The row is the seed that chooses the placeholder's colours.
        auto *widget = new SceneThumb(card.url, row, m_scriptedMode, m_thumbHolder);
        widget->resize(columnWidth(), SceneCardDelegate::kThumbHeight);
        // The slot keeps the id and looks the entry up again, since the row may have changed or
        // the entry gone by the time the image arrives.
        const quint64 id = card.id;
        connect(widget->image(), &ThumbImage::stateChanged, this, [this, id] {
            if (!m_lifetime.alive())
                return;
            // Rendered again when next painted: the image is in place by then.
            if (const auto it = m_thumbs.find(id); it != m_thumbs.end())
                it->picture = QPixmap();
            repaintScene(id);
        });
        // The pixmap starts out null, and thumbPicture renders it when the card is first painted.
        m_thumbs.insert(id, Thumb{widget, card.url, row, QPixmap()});
    }
}

void SceneCardGrid::placeWidgets()
{
    placeCells();
    // A turning indicator over each standardizing card on screen.
    QSet<quint64> standardizing;
    const QList<SceneCard> &cards = m_model->cards();
    for (int row = 0; row < cards.size(); ++row) {
        if (!SceneCardModel::isStandardizing(cards.at(row)))
            continue;
        const quint64 id = cards.at(row).id;
        // Collected for the loop below, which removes the indicators of all other scenes.
        standardizing.insert(id);
        const QRect card = cardRect(row);
        // A new id gets a null pointer in the map; the reference lets the new indicator be stored
        // in place.
        ActivityIndicator *&spinner = m_spinners[id];
        if (!spinner)
            spinner = new ActivityIndicator(SceneCardDelegate::kSpinnerSide, viewport());
        spinner->move(SceneCardDelegate::coverSpinnerRect(card).topLeft());
        // Off screen the indicator is hidden but kept, so it is there again when the card scrolls
        // back.
        spinner->setVisible(card.intersects(viewport()->rect()));
    }
    for (auto it = m_spinners.begin(); it != m_spinners.end();) {
        if (standardizing.contains(it.key())) {
            ++it;
            continue;
        }
        // The scene has been standardized or has left the model.
        delete it.value();
        it = m_spinners.erase(it);
    }
}

// Renders on demand and keeps the result, so repeated paints, such as those of scrolling, only
// draw a pixmap. A null result means the card has no thumbnail.
QPixmap SceneCardGrid::thumbPicture(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return {};
    const auto it = m_thumbs.find(m_model->card(row).id);
    if (it == m_thumbs.end())
        return {};
    // Null marks a picture to render again; a new width and a change of the image's state both set
    // it.
    if (it->picture.isNull()) {
        if (it->widget->image()->state() == ThumbImage::State::Loaded) {
            it->picture = it->widget->grab();
        } else {
            // Without its image the thumbnail shows its placeholder alone,
            // the same for every thumbnail of its colours: rendered once.
            SceneThumb *widget = it->widget;
            // Shared between thumbnails of equal size, pixel ratio and placeholder row. When the
            // image loads later, stateChanged clears this picture and the next paint grabs the
            // real one.
            it->picture = m_placeholders.made(widget->size(), widget->devicePixelRatioF(),
                                              SceneThumb::placeholderRow(it->seed), [widget] { return widget->grab(); });
        }
    }
    return it->picture;
}

void SceneCardGrid::repaintScene(quint64 id)
{
    // A scene no longer in the model has no row, and nothing is repainted.
    if (const std::optional<int> row = m_model->rowOf(id))
        viewport()->update(cardRect(*row));
}

void SceneCardGrid::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &)
{
    // Only the cards that changed are painted again.
    if (topLeft.parent().isValid()) {
        // A change to a part repaints the whole card it belongs to.
        viewport()->update(cardRect(topLeft.parent().row()));
    } else {
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
            viewport()->update(cardRect(row));
    }
    // The change may have started or ended a standardization or brought a new address, so
    // thumbnails and indicators are checked too.
    cardsMoved();
}

void SceneCardGrid::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    // New parts of a card don't move any card, so a repaint of that card is enough.
    if (parent.isValid()) {
        viewport()->update(cardRect(parent.row()));
        return;
    }
    // The geometry comes first, so cardRect gives the new places in the loop below.
    updateGeometries();
    for (int row = start; row <= end; ++row)
        viewport()->update(cardRect(row));
}

void SceneCardGrid::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // Parts leaving a card touch that card alone. When cards leave, those after them move up, so
    // the whole viewport is painted; update() only schedules this, and the rows are gone by then.
    if (parent.isValid())
        viewport()->update(cardRect(parent.row()));
    else
        viewport()->update();
}

void SceneCardGrid::reset()
{
    QAbstractItemView::reset();
    // After a reset none of the old positions hold, so the layout is worked out anew before the
    // repaint.
    updateGeometries();
    viewport()->update();
}

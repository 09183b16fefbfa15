/*
 * Shows the task history as a list of painted rows and turns a press on a row's button into one of
 * two signals. The delegate reads what it paints from the model's roles and tests mouse releases
 * against the same rectangle it painted, since both go through buttonFace and buttonRectIn. Mouse
 * and keyboard presses meet in pressButton, which reads the row again from the model and picks the
 * signal. Store changes run refresh, which swaps the list card with the empty state and rewrites
 * the banner and the footer.
 */
#include "assets/VideoHistoryView.h"

#include "assets/AssetsStore.h"
#include "assets/AssetsWidgets.h"
#include "client/AvatarPlaceholder.h"
#include "client/CoverSnapshot.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/IdentifierRole.h"
#include "ui/KeyboardCells.h"
#include "ui/PictureCache.h"
#include "ui/PlainLabel.h"
#include "ui/ScrollBarPaint.h"
#include "client/ScalarSum.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

constexpr int kHPad = 16;
constexpr int kCoverW = 40;
constexpr int kCoverH = 56;
constexpr int kSpacing = 12;
constexpr int kButtonHPad = 13;
constexpr int kButtonH = 26;

// What a row's button shows and whether it takes a press. It is rebuilt from the index for each
// paint and each hit test and is not stored, so it follows the model's current data.
struct ButtonFace
{
    QString title;
    QColor fg;
    QColor bg;
    bool enabled = true;
};

// A valid settle title wins over the row's ordinary action. A row without a settle button
// therefore has to answer an invalid QVariant for that role: an empty string still counts as valid
// and would give a settle button without a title.
ButtonFace buttonFace(const QModelIndex &index)
{
    const QVariant settle = index.data(VideoHistoryModel::SettleTitleRole);
    if (settle.isValid()) {
        const bool enabled = index.data(VideoHistoryModel::SettleEnabledRole).toBool();
        return {settle.toString(), enabled ? DSColor::white() : DSColor::inkFaint(),
                enabled ? DSColor::warning() : DSColor::hairline(), enabled};
    }
    return {index.data(VideoHistoryModel::ActionTitleRole).toString(),
            index.data(VideoHistoryModel::ActionForegroundRole).value<QColor>(),
            index.data(VideoHistoryModel::ActionBackgroundRole).value<QColor>(), true};
}

// Made once, on the first call. The button's width is measured with this font and its title is
// drawn with it, so both must keep using this function.
QFont buttonFont()
{
    static const QFont font = designFont(11.5, QFont::Bold);
    return font;
}

// Places the button at the row's right edge, centred in height. QRect::right() is the last pixel
// inside the row, hence the + 1: in a row of 400 pixels from 0, a title 50 wide gives a width of
// 76 and a left edge of 399 - 16 - 76 + 1 = 308, so the button ends at 383 and 16 pixels stay
// free.
QRect buttonRectIn(const QRect &rowRect, const QString &title)
{
    const int width = QFontMetrics(buttonFont()).horizontalAdvance(title) + 2 * kButtonHPad;
    return QRect(rowRect.right() - kHPad - width + 1, rowRect.center().y() - kButtonH / 2, width, kButtonH);
}

} // namespace

// Paints whole rows and handles the mouse on them. The rows have no child widgets: a button is
// just a rectangle computed from the row's rectangle and the button's title.
class VideoHistoryView::Delegate final : public QStyledItemDelegate
{
public:
    Delegate(std::function<void(int)> press, const QString *bucket, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_press(std::move(press))
        , m_bucket(bucket)
    {
    }

    // No width of its own: the list draws each row as wide as its viewport
    // is now, so a row never outgrows a narrowed list (a width taken from
    // the first layout would scroll sideways once the list narrows or its
    // vertical scroll bar shows).
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return QSize(0, kRowHeight); }

    // Lays the row out from both ends: the cover has a fixed place on the left, the button takes
    // the width of its title on the right, and the texts get what remains between them.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The list paints its rows with one painter, so the hints, fonts and pens set below must
        // not carry over into the next row.
        WidgetPaint::PainterStateGuard guard(*painter);
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        painter->fillRect(r, index.data(VideoHistoryModel::RowBackgroundRole).value<QColor>());
        // The rule lies on the row's own bottom pixel line and separates rows, so the last row has
        // none.
        if (index.row() + 1 < index.model()->rowCount()) {
            painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), DSColor::faintRule());
        }

        // Cover.
        const QRectF cover(r.left() + kHPad, r.center().y() - kCoverH / 2.0, kCoverW, kCoverH);
        QPainterPath shape;
        shape.addRoundedRect(cover, 7, 7);
        // The cover is chosen in this order: the cross, then the video's snapshot, then a plain
        // gradient. A row marked for the cross never asks for a picture, even when it has a video
        // address.
        if (index.data(VideoHistoryModel::CrossCoverRole).toBool()) {
            painter->fillPath(shape, DSColor::control());
            painter->setPen(QPen(DSColor::inkPale(), 2));
            const QPointF c = cover.center();
            painter->drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
            painter->drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
        } else if (const QString video = index.data(VideoHistoryModel::CompositeURLRole).toString();
                   const std::optional<QString> snapshot = CoverSnapshot::ossSnapshotURL(video, kCoverW, *m_bucket)) {
            // The video's snapshot over its own gradient, cropped to the shape.
            painter->fillPath(shape, QBrush(coverPlaceholderGradient(unicodeScalarSum(0, video))));
            // The size asked for is in device pixels: at a ratio of 2 the 40 by 56 cover asks for
            // 80 by 112. While the image is null, the gradient painted just before stays visible.
            const QImage image = m_pictures.image(option.widget, *snapshot,
                                                  (cover.size() * painter->device()->devicePixelRatioF()).toSize(),
                                                  PictureCache::Fit::Cover);
            if (!image.isNull()) {
                // The clip must end with the image, or it would cut away the button and the texts
                // painted later; the restore below ends it.
                painter->save();
                painter->setClipPath(shape);
                // Scales the image until it covers the whole shape with its proportions kept, then
                // centres it. A square image becomes 56 by 56 on the 40 by 56 cover, and the clip
                // cuts 8 from its left and right sides.
                const QSizeF fitted = QSizeF(image.size()).scaled(cover.size(), Qt::KeepAspectRatioByExpanding);
                const QRectF target(cover.center().x() - fitted.width() / 2, cover.center().y() - fitted.height() / 2,
                                    fitted.width(), fitted.height());
                painter->setRenderHint(QPainter::SmoothPixmapTransform);
                painter->drawImage(target, image);
                painter->restore();
            }
        } else {
            // This gradient follows the row number, not the video address, so a task can change
            // its gradient when rows are added above it.
            painter->fillPath(shape, QBrush(coverPlaceholderGradient(index.row())));
        }

        // Button.
        const ButtonFace face = buttonFace(index);
        // Computed before the texts because its left edge limits their room.
        const QRect button = buttonRectIn(r, face.title);
        WidgetPaint::paintCard(*painter, button, 9, face.bg);
        painter->setFont(buttonFont());
        painter->setPen(face.fg);
        painter->drawText(button, Qt::AlignCenter, face.title);

        // Texts.
        const int textLeft = int(cover.right()) + kSpacing;
        const int textRight = button.left() - kSpacing;
        const QFont titleFont = designFont(12.5, QFont::DemiBold);
        const QFont badgeFont = designFont(10, index.data(VideoHistoryModel::BadgeBoldRole).toBool() ? QFont::Bold
                                                                                                    : QFont::DemiBold);
        const QFont metaFont = designFont(10.5);
        const QFontMetrics titleMetrics(titleFont);
        const QFontMetrics metaMetrics(metaFont);
        // Centres the title line, a gap of 3 and the detail line as one block. With heights of 18
        // and 14 the block is 35 high, so the title starts 17 above the row's centre.
        const int top = r.center().y() - (titleMetrics.height() + 3 + metaMetrics.height()) / 2;
        const QString badge = index.data(VideoHistoryModel::BadgeTextRole).toString();
        const QSizeF badgeSize = WidgetPaint::chipSize(badge, badgeFont, 7, QFontMetrics(badgeFont).height() + 2);
        // The title shares its line with the badge and a gap of 8, and the badge is never
        // shortened. With texts from 68 to 296 and a badge 40 wide, the title gets 296 - 68 - 40 -
        // 8 = 180. In a list too narrow for both, the room stops at 0.
        const int titleRoom = qMax(0, textRight - textLeft - int(badgeSize.width()) - 8);
        const QString title = titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                      titleRoom);
        painter->setFont(titleFont);
        painter->setPen(index.data(VideoHistoryModel::FinishedRole).toBool() ? DSColor::inkTertiary() : DSColor::ink());
        // As wide as the shortened title, not as the room it was given, so that the badge follows
        // directly after the text.
        const QRect titleRect(textLeft, top, titleMetrics.horizontalAdvance(title), titleMetrics.height());
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title);
        const QRectF badgeRect(titleRect.right() + 8, titleRect.center().y() - badgeSize.height() / 2,
                               badgeSize.width(), badgeSize.height());
        WidgetPaint::paintChip(*painter, badgeRect, badge, badgeFont,
                               index.data(VideoHistoryModel::BadgeBackgroundRole).value<QColor>(),
                               index.data(VideoHistoryModel::BadgeForegroundRole).value<QColor>(), 7);
        painter->setFont(metaFont);
        painter->setPen(DSColor::inkMuted());
        const QString meta = metaMetrics.elidedText(index.data(VideoHistoryModel::MetaLineRole).toString(),
                                                    Qt::ElideRight, qMax(0, textRight - textLeft));
        // QRect::bottom() is the last pixel line inside the title, so the + 1 steps below it and
        // the 3 is the gap already counted in top.
        painter->drawText(QRect(textLeft, titleRect.bottom() + 1 + 3, textRight - textLeft, metaMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, meta);
    }

    // Returns true when the button used the event; false leaves it to the list. The face and the
    // rectangle are computed afresh from the index and option.rect, which must be the row's
    // rectangle as paint gets it.
    bool editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const ButtonFace face = buttonFace(index);
        // A disabled settle button is painted but ignores the mouse, as does the rest of the row.
        if (!face.enabled || !buttonRectIn(option.rect, face.title).contains(mouse->position().toPoint()))
            return false;
        m_press(index.row());
        return true;
    }

private:
    std::function<void(int)> m_press;
    // Not owned: the address of the view's m_snapshotBucket, read at each paint, so a new host
    // needs no new delegate.
    const QString *m_bucket;
    // The cover snapshots, from the period's cache.
    mutable PicturesOfView m_pictures;
};

// Stacks the banner, the empty state and the list card. The last two have the same stretch and
// refresh shows one of them at a time, so the visible one fills the remaining height. A null store
// is accepted: nothing is connected then.
VideoHistoryView::VideoHistoryView(AssetsStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_model(new VideoHistoryModel(store, this))
{
    setObjectName(QStringLiteral("vh.view"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 14, 0, 0);
    column->setSpacing(0);

    const AssetsErrorLine error = makeAssetsErrorLine(QStringLiteral("vh.error"), this);
    m_error = error.row;
    m_errorText = error.text;
    column->addWidget(m_error);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("vh.empty"));
    {
        auto *stack = new QVBoxLayout(m_empty);
        stack->setSpacing(8);
        stack->addStretch(1);
        m_emptyTitle = makePlainLabel(QString(), designFont(13.5, QFont::DemiBold), DSColor::ink(), m_empty);
        m_emptyTitle->setObjectName(QStringLiteral("vh.empty.title"));
        m_emptyDetail = makePlainLabel(QString(), designFont(11), DSColor::inkMuted(), m_empty);
        m_emptyDetail->setObjectName(QStringLiteral("vh.empty.detail"));
        stack->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
        stack->addWidget(m_emptyDetail, 0, Qt::AlignHCenter);
        stack->addStretch(1);
    }
    column->addWidget(m_empty, 1);

    m_card = new QWidget(this);
    {
        auto *cardColumn = new QVBoxLayout(m_card);
        cardColumn->setContentsMargins(24, 0, 24, 0);
        cardColumn->setSpacing(0);
        m_list = new QListView(m_card);
        m_list->setObjectName(QStringLiteral("vh.list"));
        m_list->setModel(m_model);
        // Lets the list measure one row and use that size for all, which holds as long as sizeHint
        // gives the same height for each row.
        m_list->setUniformItemSizes(true);
        m_list->setSelectionMode(QAbstractItemView::NoSelection);
        m_list->setAccessibleName(QStringLiteral("视频任务"));
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        keepScrollBarPaintOnThread(m_list->verticalScrollBar());
        m_list->setMouseTracking(true);
        QPalette palette = m_list->palette();
        palette.setColor(QPalette::Base, DSColor::white());
        m_list->setPalette(palette);
        // The default until setSnapshotBucket replaces it. The delegate made next gets the address
        // of this member, not its value.
        m_snapshotBucket = CoverSnapshot::bucketHost();
        // Snapshots asked for as rows are painted, at the size they are drawn.
        m_list->setItemDelegate(new Delegate([this](int row) { pressButton(row); }, &m_snapshotBucket, m_list));
        // From the keyboard: the arrows walk the rows, Space and Return press
        // the row's button.
        new KeyboardCells(
            m_list, [](const QModelIndex &index) { return index.isValid(); },
            [this](const QModelIndex &index) { pressButton(index.row()); }, 10);
        cardColumn->addWidget(m_list, 1);
        m_footer = makeWrappedLabel(QString(), 11.5, QFont::Normal, DSColor::inkMuted(), m_card, QStringLiteral("vh.footer"));
        m_footer->setContentsMargins(0, 10, 0, 16);
        cardColumn->addWidget(m_footer);
    }
    column->addWidget(m_card, 1);

    // One slot serves all these signals because refresh recomputes everything. It counts the
    // model's rows, and Qt runs slots in the order they were connected: whatever the model
    // connected in its constructor has run before refresh does.
    if (store) {
        for (auto signal : {&AssetsStore::videosChanged, &AssetsStore::statusFilterChanged,
                            &AssetsStore::accountFilterChanged, &AssetsStore::loadingChanged,
                            &AssetsStore::errorMsgChanged})
            connect(store, signal, this, &VideoHistoryView::refresh);
    }
    // Sets the first texts and visibility; until then the empty state and the card would both be
    // shown.
    refresh();
}

VideoHistoryView::~VideoHistoryView() = default;

// Keeps no state between calls, so it may run at any time and repeatedly. m_store is a QPointer
// that becomes null when the store is destroyed, so each use checks it.
void VideoHistoryView::refresh()
{
    const std::optional<QString> error = m_store ? m_store->errorMsg() : std::nullopt;
    // Set apart from the row count, so an error can stand above rows that are still listed.
    m_error->setVisible(error.has_value());
    m_errorText->setText(error.value_or(QString()));

    const int shown = m_model->rowCount();
    const bool filtered = m_model->isFiltered();
    const bool empty = shown == 0;
    m_empty->setVisible(empty);
    m_card->setVisible(!empty);
    const auto [title, detail] = VideoHistoryTexts::emptyTexts(m_store && m_store->loading(), filtered);
    m_emptyTitle->setText(title);
    m_emptyDetail->setText(detail);
    // Set when the read ended before the total the task list announced; the footer then gets that
    // total as well.
    const std::optional<AssetsStore::VideosCut> cut = m_store ? m_store->videosCut() : std::nullopt;
    m_footer->setText(VideoHistoryTexts::footerText(shown, m_store ? m_store->videos().size() : 0, filtered,
                                                    cut ? std::optional<qint64>(cut->total) : std::nullopt));
}

// Follows the scroll position, so the rectangle of a row scrolled away can lie outside the
// viewport. A row the model does not have gives a null rectangle.
QRect VideoHistoryView::buttonRect(int row) const
{
    const QModelIndex index = m_model->index(row);
    if (!index.isValid())
        return QRect();
    return buttonRectIn(m_list->visualRect(index), buttonFace(index).title);
}

// Takes its own copy of the row, so the signals carry data that stays valid even if a slot changes
// the list. A row number the model no longer has does nothing.
void VideoHistoryView::pressButton(int row)
{
    const std::optional<VideoHistoryRow> pressed = m_model->rowAt(row);
    if (!pressed)
        return;
    // Such a task never reaches the ordinary action below: with shortageTokens it asks to settle,
    // without it the press does nothing. The test belongs here because keyboard presses do not
    // pass through the delegate's enabled check.
    if (pressed->status == QStringLiteral("settle_pending")) {
        if (pressed->shortageTokens)
            Q_EMIT settleRetryRequested(*pressed);
        return;
    }
    Q_EMIT actionRequested(*pressed, VideoHistoryTexts::action(pressed->status));
}

// The delegate reads the host through its pointer, so the assignment is enough for later paints;
// the update makes the visible rows choose their covers again now.
void VideoHistoryView::setSnapshotBucket(const QString &host)
{
    m_snapshotBucket = host;
    if (m_list)
        m_list->viewport()->update();
}

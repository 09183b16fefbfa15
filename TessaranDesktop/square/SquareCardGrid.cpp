/*
 * Draws the square's works as a grid of cards and loads further pages as the user reaches the end.
 * The delegate paints each card from the model and the store, and its static rectangles serve
 * painting, clicks, the spinner and partRect() alike. A click goes to the store, whose signals
 * bring the footer and the spinner up to date. Layout, scrolling, showing and state changes all
 * queue checkTrigger(), which starts a load at most once per appearance of a given last card.
 * Pictures arrive late through a PictureCache, and its imageReady signal repaints the cards
 * showing them.
 */
#include "square/SquareCardGrid.h"

#include "ui/AccountAvatarView.h"
#include "ui/ActivityIndicator.h"
#include "ui/BareLayout.h"
#include "ui/KeyboardCells.h"
#include "client/AvatarPlaceholder.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/PaintedText.h"
#include "ui/PlainLabel.h"
#include "client/ScalarSum.h"
#include "client/Spawn.h"
#include "ui/SquareThumb.h"
#include "client/Texts.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"
#include "square/SquareButton.h"
#include "square/SquareCardModel.h"
#include "square/SquareStore.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStaticText>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

void drawCheck(QPainter &p, const QRectF &box, const QColor &color, qreal width)
{
    QPainterPath check;
    check.moveTo(box.left(), box.top() + box.height() * 0.55);
    check.lineTo(box.left() + box.width() * 0.38, box.bottom() - box.height() * 0.1);
    check.lineTo(box.right(), box.top() + box.height() * 0.1);
    QPen pen(color);
    pen.setWidthF(width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.strokePath(check, pen);
}

// The text with "…" after it, shortened to fit the width: more of the text
// follows past it.
QString withMoreAfter(const QString &text, const QFontMetricsF &metrics, qreal width)
{
    // The mark is added before measuring, so its own width counts. When it does not fit,
    // elidedText() cuts the appended mark together with the end of the text and sets one of its
    // own, so a single "…" remains.
    const QString marked = text + QStringLiteral("…");
    return metrics.horizontalAdvance(marked) <= width ? marked : metrics.elidedText(marked, Qt::ElideRight, width);
}

// One line of the text at the width: how many characters of it fit, broken
// at a word boundary (anywhere inside a word too long for the line).
qsizetype firstLineLength(const QString &text, const QFont &font, qreal width)
{
    if (text.isEmpty())
        return 0;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    qsizetype length = text.size();
    if (first.isValid()) {
        first.setLineWidth(width);
        length = first.textLength();
    }
    layout.endLayout();
    return length;
}

} // namespace

// Splits a title into at most two lines, the second empty when the first holds it all. "A\nB\nC"
// gives "A" and "B…", since C is left over; "A\nB\n\n" gives "A" and "B"; "A\n\nC" gives "A" and a
// lone "…", because the empty second line still has text after it.
std::pair<QString, QString> SquareCardDelegate::breakTitle(const QString &title, const QFont &font, qreal width)
{
    // A line break in the text ends the first line there; the second line
    // takes what follows up to the next break, and "…" when more is left.
    QString text = title;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QFontMetricsF metrics(font);
    const qsizetype lineEnd = text.indexOf(u'\n');
    const QString head = lineEnd < 0 ? text : text.left(lineEnd);
    const bool broken = lineEnd >= 0;
    const QString afterBreak = broken ? text.mid(lineEnd + 1) : QString();
    const qsizetype fits = firstLineLength(head, font, width);
    const QString first = head.left(fits);
    const QString restOfHead = head.mid(fits);
    if (!restOfHead.isEmpty()) {
        // The first line wrapped: its rest is the second line, marked when
        // the break's text follows.
        if (broken)
            return {first, withMoreAfter(restOfHead, metrics, width)};
        return {first, metrics.elidedText(restOfHead, Qt::ElideRight, width)};
    }
    if (!broken)
        return {first, QString()};
    const qsizetype nextEnd = afterBreak.indexOf(u'\n');
    if (nextEnd >= 0) {
        const QString line = afterBreak.left(nextEnd);
        // Only empty lines after it: nothing more to mark.
        if (afterBreak.mid(nextEnd + 1).trimmed().isEmpty())
            return {first, metrics.elidedText(line, Qt::ElideRight, width)};
        return {first, withMoreAfter(line, metrics, width)};
    }
    return {first, metrics.elidedText(afterBreak, Qt::ElideRight, width)};
}

namespace {

// The whole pixels an opaque picture drawn into frame by
// SquareThumb::paintCover covers; none for a picture with transparency.
QRect pixelsHiddenByPicture(const QImage &picture, const QRectF &frame)
{
    // hasAlphaChannel() asks about the image's format, not its pixels, so an opaque picture stored
    // with an alpha channel hides nothing here and gets the full fill behind it.
    if (picture.isNull() || picture.hasAlphaChannel())
        return {};
    const QRectF where = SquareThumb::fittedRect(frame, QSizeF(picture.size()));
    // Rounded inwards, so a pixel the picture covers in part is not counted as hidden. Left 0.4
    // and right 100.6 give 1 and 100, which means the columns 1 to 99; the far corner is taken
    // back by one below because QRect's corners are inclusive.
    const QPoint topLeft(int(std::ceil(where.left())), int(std::ceil(where.top())));
    const QPoint bottomRight(int(std::floor(where.right())), int(std::floor(where.bottom())));
    return QRect(topLeft, bottomRight - QPoint(1, 1));
}

// Fills rect but where hidden (whole pixels) lies: the strips around it.
void fillAround(QPainter &p, const QRectF &rect, const QRect &hidden, const QColor &color)
{
    if (hidden.isEmpty()) {
        p.fillRect(rect, color);
        return;
    }
    // The strips above and below take the full width and those beside it only the height of the
    // hidden part, so they do not overlap. Cutting to rect keeps their sizes from going negative
    // where the hidden part sticks out.
    const QRectF inner = QRectF(hidden) & rect;
    p.fillRect(QRectF(rect.left(), rect.top(), rect.width(), inner.top() - rect.top()), color);
    p.fillRect(QRectF(rect.left(), inner.bottom(), rect.width(), rect.bottom() - inner.bottom()), color);
    p.fillRect(QRectF(rect.left(), inner.top(), inner.left() - rect.left(), inner.height()), color);
    p.fillRect(QRectF(inner.right(), inner.top(), rect.right() - inner.right(), inner.height()), color);
}

// A badge: text on a rounded fill, its top-left (or other corner) given.
QRectF badgeRect(const QFontMetricsF &metrics, qreal textWidth, qreal padH, qreal padV)
{
    return QRectF(0, 0, textWidth + 2 * padH, metrics.height() + 2 * padV);
}

} // namespace

// MARK: delegate

SquareCardDelegate::SquareCardDelegate(SquareCardModel *model, PictureCache *pictures, bool scriptedMode,
                                       QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_pictures(pictures, false)
    , m_coverMode(SquareThumb::coverMode(scriptedMode))
    , m_rankFont(designFont(10, QFont::Bold))
    , m_durationFont(designFont(10))
    , m_titleFont(designFont(12.5, QFont::DemiBold))
    , m_authorFont(designFont(11))
    , m_fansFont(designFont(10.5))
    , m_playsFont(designFont(11, QFont::DemiBold))
    , m_statFont(designFont(10.5))
    , m_pickFont(designFont(11.5, QFont::Bold))
{
}

// The cover is 9 to 16, so 180 wide makes it 320 high. The rounding has to agree with coverRect(),
// or the info block would not get exactly kInfoHeight.
int SquareCardDelegate::cardHeight(int width)
{
    return int(std::lround(width / 0.5625)) + kInfoHeight;
}

QRectF SquareCardDelegate::coverRect(const QRectF &card)
{
    return QRectF(card.topLeft(), QSizeF(card.width(), std::round(card.width() / 0.5625)));
}

QRectF SquareCardDelegate::playRect(const QRectF &card)
{
    // Also the click target: editorEvent() tests this full square, so its corners outside the
    // painted circle count too.
    const QPointF c = coverRect(card).center();
    return QRectF(c.x() - 16, c.y() - 16, 32, 32);
}

QRectF SquareCardDelegate::titleRect(const QRectF &card)
{
    const QRectF cover = coverRect(card);
    return QRectF(card.left() + 11, cover.bottom() + 10, card.width() - 22, 36);
}

QRectF SquareCardDelegate::pickRect(const QRectF &card)
{
    const QRectF title = titleRect(card);
    return QRectF(title.left(), title.bottom() + 7 + 17 + 6 + 15 + 9, title.width(), 30);
}

QSize SquareCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), cardHeight(option.rect.width()));
}

void SquareCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid() || index.parent().isValid())
        return;
    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const int row = index.row();
    const SquareCard &card = m_model->card(row);
    SquareStore *store = m_model->store();
    const bool picked = store->isPicked(card.itemId);
    const QRectF r = QRectF(option.rect);
    const PaintedText::Card textsInside(p, r);

    // The card's ground, where the cover leaves it to be seen; the cover
    // and the info block, clipped to the card.
    paintGround(p, r);
    p.save();
    // The clips set in both parts intersect with this one and so can only narrow it. The restore
    // after the info block lifts it, and the outline is drawn over the finished card.
    p.setClipRect(r);

    paintCoverPart(p, option, row, card, picked);
    paintInfoPart(p, option, card, picked);
    p.restore();

    // Outline over the clipped card.
    paintOutline(p, r, picked ? DSColor::brand() : DSColor::hairline(), picked ? 2 : 0.5);
    p.restore();
}

void SquareCardDelegate::paintCaps(QPainter &p, const QRectF &card,
                                   const std::function<void(const QRectF &shape)> &drawShape)
{
    // Draws the shape twice at a height of two caps and lets the clip show its outer half: the top
    // half of the first, the bottom half of the second. With a cap of 13 each piece is 26 high and
    // shows 13. The inner halves, with the corners that do not belong to the card, are cut away.
    const qreal cap = capLines(card);
    const QSizeF piece(card.width(), 2 * cap);
    p.save();
    p.setClipRect(QRectF(card.topLeft(), QSizeF(card.width(), cap)), Qt::IntersectClip);
    drawShape(QRectF(card.topLeft(), piece));
    p.restore();
    p.save();
    p.setClipRect(QRectF(card.left(), card.bottom() - cap, card.width(), cap), Qt::IntersectClip);
    drawShape(QRectF(QPointF(card.left(), card.bottom() - piece.height()), piece));
    p.restore();
}

qreal SquareCardDelegate::capLines(const QRectF &card)
{
    // One line more than the corner's radius, so that the whole curve falls into the cap. Limited
    // to half the card's height, so that the caps of a very low card do not overlap.
    return std::min<qreal>(std::ceil(kCornerRadius) + 1, std::floor(card.height() / 2));
}

void SquareCardDelegate::paintGround(QPainter &p, const QRectF &card)
{
    const QColor ground = DSColor::white();
    paintCaps(p, card, [&](const QRectF &shape) { WidgetPaint::paintCard(p, shape, kCornerRadius, ground); });
    // Between the caps the opaque cover hides the ground down to its
    // bottom; the info block's straight part under it is a plain fill.
    const qreal top = std::max(coverRect(card).bottom(), card.top() + capLines(card));
    const qreal bottom = card.bottom() - capLines(card);
    if (bottom > top)
        WidgetPaint::fillRectKeptOnThread(p, QRectF(card.left(), top, card.width(), bottom - top), ground);
}

void SquareCardDelegate::paintOutline(QPainter &p, const QRectF &card, const QColor &color, qreal width)
{
    // The inner horizontal edge of each stroked piece lies two caps from the card's edge, outside
    // the clip, so no line runs across the card.
    paintCaps(p, card, [&](const QRectF &shape) {
        WidgetPaint::strokeRoundedRect(p, shape, kCornerRadius, color, width);
    });
    // The straight sides between the caps, with the pen of the kit's
    // outline, half its width inside the card's edges.
    const qreal cap = capLines(card);
    const QRectF sides(card.left(), card.top() + cap, card.width(), card.height() - 2 * cap);
    if (sides.height() <= 0)
        return;
    p.save();
    QPen pen(color, width);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    const qreal left = card.left() + width / 2;
    const qreal right = card.right() - width / 2;
    WidgetPaint::paintInBands(
        p, sides.toAlignedRect(),
        [&] {
            p.drawLine(QPointF(left, card.top()), QPointF(left, card.bottom()));
            p.drawLine(QPointF(right, card.top()), QPointF(right, card.bottom()));
        },
        2);
    p.restore();
}

void SquareCardDelegate::paintCoverPart(QPainter &p, const QStyleOptionViewItem &option, int row,
                                        const SquareCard &card, bool picked) const
{
    const QRectF r = QRectF(option.rect);
    SquareStore *store = m_model->store();
    // Cover, its top corners those of the card: below the corners under a
    // plain rectangle clip (which keeps the painter's fast blits), the band
    // of the corners under the rounded outline.
    const QRectF cover = coverRect(r);
    const SquareThumb::CoverMode mode = m_coverMode;
    // Pictures are requested in device pixels: a cover of 180 by 320 at a ratio of 2 asks for 360
    // by 640.
    const qreal ratio = p.device()->devicePixelRatioF();
    // Fitted to the cover as it is drawn.
    const QImage coverImage = mode == SquareThumb::CoverMode::live
        ? m_pictures.image(option.widget, card.coverURL, (cover.size() * ratio).toSize(), PictureCache::Fit::Inside)
        : QImage();
    // The frame's black shows only where the picture leaves it (around a
    // picture of another shape, through one with transparency) and along
    // the rounded corners' smoothed edge, where both are partly drawn.
    const QRect hidden = mode == SquareThumb::CoverMode::live ? pixelsHiddenByPicture(coverImage, cover) : QRect();
    // Runs twice, under two clips that meet at the corner band. The first run passes the pixels
    // the picture hides and leaves them out of the black fill; the second passes an empty
    // rectangle, which makes fillAround() fill the whole cover.
    const auto paintCoverArea = [&](const QRect &underPicture) {
        fillAround(p, cover, underPicture, DSColor::black());
        SquareThumb::paintCover(p, cover, mode, coverImage, row, m_smoothCovers);
    };
    const qreal band = std::min(kCornerRadius, cover.height());
    p.save();
    p.setClipRect(cover.adjusted(0, band, 0, 0), Qt::IntersectClip);
    paintCoverArea(hidden);
    p.restore();
    {
        p.save();
        QPainterPath top;
        // Twice the band high, so the lower rounded corners fall below the band; cut to the band's
        // rectangle, what remains is rounded at the top and straight at its lower edge, where the
        // first clip begins.
        top.addRoundedRect(QRectF(cover.topLeft(), QSizeF(cover.width(), band * 2)), kCornerRadius, kCornerRadius);
        QPainterPath bandPath;
        bandPath.addRect(QRectF(cover.topLeft(), QSizeF(cover.width(), band)));
        p.setClipPath(top.intersected(bandPath), Qt::IntersectClip);
        paintCoverArea(QRect());
        p.restore();
    }

    // Rank badge, top-left.
    {
        const QString rank = QString::number(row + 1);
        const QFontMetricsF metrics(m_rankFont);
        QRectF badge = badgeRect(metrics, laidOut(m_rankFont, rank).size().width(), 7, 2);
        badge.moveTopLeft(cover.topLeft() + QPointF(7, 7));
        WidgetPaint::paintCard(p, badge, badge.height() / 2, DSColor::pictureChip());
        p.setPen(DSColor::white());
        drawCentred(p, badge, m_rankFont, rank);
    }
    // Picked mark, top-right.
    if (picked) {
        const QRectF mark(cover.right() - 7 - 21, cover.top() + 7, 21, 21);
        p.setPen(Qt::NoPen);
        p.setBrush(DSColor::brand());
        p.drawEllipse(mark);
        drawCheck(p, mark.adjusted(6, 6, -6, -6), DSColor::white(), 2);
    }
    // Duration badge, bottom-right.
    if (const auto duration = SquareCardText::duration(card.duration)) {
        const QFontMetricsF metrics(m_durationFont);
        QRectF badge = badgeRect(metrics, laidOut(m_durationFont, *duration).size().width(), 6, 1);
        badge.moveBottomRight(cover.bottomRight() - QPointF(7, 7));
        WidgetPaint::paintCard(p, badge, 4, DSColor::pictureChip());
        p.setPen(DSColor::white());
        drawCentred(p, badge, m_durationFont, *duration);
    }
    // Play button, centred.
    {
        const QRectF play = playRect(r);
        // True for the card whose preview is being fetched. On the other cards the triangle is
        // dimmed as long as a fetch runs, which matches editorEvent(), where a click on play
        // starts nothing in that time.
        const bool loading = store->previewingItemId() == card.itemId;
        WidgetPaint::paintCard(p, play, play.width() / 2, DSColor::washOnDark());
        // While loading, the grid's spinner stands over the circle.
        if (!loading) {
            QPainterPath triangle;
            const QPointF c = play.center();
            triangle.moveTo(c.x() - 4, c.y() - 6);
            triangle.lineTo(c.x() + 6, c.y());
            triangle.lineTo(c.x() - 4, c.y() + 6);
            triangle.closeSubpath();
            p.fillPath(triangle, store->previewingItemId() ? DSColor::inkOnDarkDisabled() : DSColor::white());
        }
    }
}

void SquareCardDelegate::paintInfoPart(QPainter &p, const QStyleOptionViewItem &option, const SquareCard &card,
                                       bool picked) const
{
    const QRectF r = QRectF(option.rect);
    const qreal ratio = p.device()->devicePixelRatioF();
    // Title.
    const QRectF title = titleRect(r);
    p.setPen(DSColor::ink());
    {
        const std::pair<QString, QString> lines = titleLines(SquareCardText::title(card.title), title.width());
        const QFontMetricsF metrics(m_titleFont);
        qreal baseline = title.top() + metrics.ascent();
        drawAt(p, QPointF(title.left(), baseline), m_titleFont, lines.first);
        if (!lines.second.isEmpty()) {
            baseline += metrics.height() + 2;
            drawAt(p, QPointF(title.left(), baseline), m_titleFont, lines.second);
        }
    }

    // Author line: avatar, name (shortened first), follower count.
    {
        const qreal y = title.bottom() + 7;
        const QRectF avatar(title.left(), y, 17, 17);
        const std::optional<QUrl> avatarURL = AccountAvatarView::imageURL(card.avatarUrl);
        const QImage picture = avatarURL ? m_pictures.image(option.widget, card.avatarUrl,
                                                             (avatar.size() * ratio).toSize(), PictureCache::Fit::Cover)
                                         : QImage();
        QPainterPath circle;
        circle.addEllipse(avatar);
        if (!picture.isNull()) {
            p.save();
            p.setClipPath(circle, Qt::IntersectClip);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // Scaled to fill the circle with its proportions kept: 40 by 20 becomes 34 by 17 for
            // the 17 by 17 frame, and the clip cuts 8.5 off each side.
            const QSizeF filled = QSizeF(picture.size()).scaled(avatar.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(avatar.center() - QPointF(filled.width() / 2, filled.height() / 2), filled), picture);
            p.restore();
        } else {
            // Under 20 points the placeholder carries no initial.
            p.fillPath(circle, QBrush(avatarPlaceholderGradient(unicodeScalarSum(0, card.author))));
        }
        const QString fans = SquareCardText::fans(card.fansCnt);
        const QFontMetricsF nameMetrics(m_authorFont);
        // The follower count is measured first because it is shown in full; the name gets the
        // rest. With a title 158 wide and a count 50 wide, the name has 158 - 23 - 6 - 50 = 79,
        // where 23 is the avatar and its gap.
        const qreal fansWidth = laidOut(m_fansFont, fans).size().width();
        const qreal nameLeft = avatar.right() + 6;
        const qreal nameRoom = std::max<qreal>(0, title.right() - nameLeft - 6 - fansWidth);
        const QString name = elided(m_authorFont, SquareCardText::author(card.author), nameRoom);
        const qreal baseline = avatar.center().y() + nameMetrics.ascent() / 2 - 1;
        p.setPen(DSColor::inkTertiary());
        const qreal nameWidth = drawAt(p, QPointF(nameLeft, baseline), m_authorFont, name);
        p.setPen(DSColor::inkMuted());
        drawAt(p, QPointF(nameLeft + nameWidth + 6, baseline), m_fansFont, fans);
    }

    // Stats line, on one baseline.
    {
        const qreal top = title.bottom() + 7 + 17 + 6;
        const QFontMetricsF playsMetrics(m_playsFont);
        const qreal baseline = top + playsMetrics.ascent();
        qreal x = title.left();
        const QString plays = compactCountText(card.playCount);
        p.setPen(DSColor::ink());
        x += drawAt(p, QPointF(x, baseline), m_playsFont, plays) + 5;
        p.setPen(DSColor::inkMuted());
        x += drawAt(p, QPointF(x, baseline), m_statFont, QStringLiteral("播放")) + 5 + 6;
        const QString likes = compactCountText(card.diggCount) + QStringLiteral(" 赞");
        drawAt(p, QPointF(x, baseline), m_statFont, elided(m_statFont, likes, std::max<qreal>(0, title.right() - x)));
    }

    // Pick button.
    {
        const QRectF pick = pickRect(r);
        WidgetPaint::paintCard(p, pick, 8, picked ? DSColor::brandTint() : DSColor::brand());
        p.setPen(picked ? DSColor::brandDeep() : DSColor::white());
        drawCentred(p, pick, m_pickFont, SquareCardText::pickLabel(picked));
    }
}

QStaticText SquareCardDelegate::laidOut(const QFont &font, const QString &text) const
{
    // The width in the key is 0 because a full layout does not depend on the room. The result is
    // returned by value: an entry may be evicted by a later insert, and a pointer into the cache
    // would then dangle.
    TextLineKey key{text, font, 0};
    if (const QStaticText *kept = m_laidOut.object(key))
        return *kept;
    auto laid = std::make_unique<QStaticText>(text);
    // Set to plain text, or a title that looks like HTML would be laid out as rich text.
    laid->setTextFormat(Qt::PlainText);
    laid->setPerformanceHint(QStaticText::AggressiveCaching);
    // Prepared for an untransformed painter and this font. The draw methods set the same font
    // first, since a different font or transform would make Qt lay the text out again.
    laid->prepare(QTransform(), font);
    // Copied before the insert, because the cache takes ownership of the object and deletes it at
    // once if its cost exceeds the limit. The extra 1 in the cost keeps an empty text from being
    // free.
    const QStaticText made = *laid;
    m_laidOut.insert(std::move(key), laid.release(), text.size() + 1);
    return made;
}

qreal SquareCardDelegate::drawAt(QPainter &p, const QPointF &baselineStart, const QFont &font,
                                 const QString &text) const
{
    if (text.isEmpty())
        return 0;
    const QStaticText laid = laidOut(font, text);
    const QFontMetricsF metrics(font);
    // drawStaticText() takes the top-left corner, so the baseline is moved up by the ascent.
    const QPointF topLeft(baselineStart.x(), baselineStart.y() - metrics.ascent());
    p.setFont(font);
    p.drawStaticText(topLeft, laid);
    PaintedText::report(p, QRectF(topLeft, QSizeF(laid.size().width(), metrics.height())), text, {text}, font, false);
    return laid.size().width();
}

void SquareCardDelegate::drawCentred(QPainter &p, const QRectF &rect, const QFont &font, const QString &text) const
{
    if (text.isEmpty())
        return;
    const QStaticText laid = laidOut(font, text);
    const QFontMetricsF metrics(font);
    const QPointF topLeft(rect.center().x() - laid.size().width() / 2, rect.center().y() - metrics.height() / 2);
    p.setFont(font);
    p.drawStaticText(topLeft, laid);
    PaintedText::report(p, QRectF(topLeft, QSizeF(laid.size().width(), metrics.height())), text, {text}, font, false);
}

QString SquareCardDelegate::elided(const QFont &font, const QString &text, qreal width) const
{
    // Text that fits is settled by the cached layout and never enters the second cache. There the
    // key includes the room, as the same text is cut differently at another width.
    if (laidOut(font, text).size().width() <= width)
        return text;
    TextLineKey key{text, font, TextLineKey::roomOf(width)};
    if (const QString *kept = m_elided.object(key))
        return *kept;
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
    m_elided.insert(std::move(key), new QString(shown), text.size() + 1);
    return shown;
}

std::pair<QString, QString> SquareCardDelegate::titleLines(const QString &text, qreal width) const
{
    TextLineKey key{text, m_titleFont, TextLineKey::roomOf(width)};
    if (const auto *kept = m_titleLines.object(key))
        return *kept;
    const std::pair<QString, QString> lines = breakTitle(text, m_titleFont, width);
    m_titleLines.insert(std::move(key), new std::pair<QString, QString>(lines), text.size() + 1);
    return lines;
}

bool SquareCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    // A card acts on the release of the left button, so a press alone changes nothing. Returning
    // false reports the event as not handled, as for clicks on the title.
    if (event->type() != QEvent::MouseButtonRelease || !index.isValid() || index.parent().isValid())
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QRectF card(option.rect);
    const QPointF at = mouse->position();
    SquareStore *store = m_model->store();
    const SquareCard cardValue = m_model->card(index.row());
    if (pickRect(card).contains(at)) {
        store->togglePick(cardValue);
        return true;
    }
    // The click is consumed also while a fetch runs, so one on a disabled play button is not
    // reported as a click on the bare card.
    if (playRect(card).contains(at)) {
        // Disabled while any preview address is being fetched.
        if (!store->previewingItemId())
            store->play(cardValue);
        return true;
    }
    return false;
}

// MARK: grid

SquareCardGrid::SquareCardGrid(SquareStore *store, Clock *clock, bool scriptedMode, PictureCache *pictures,
                               QWidget *parent)
    : CardGridView(parent)
    , m_clock(Clock::required(clock, "SquareCardGrid"))
    , m_store(store)
    , m_model(new SquareCardModel(store, this))
    , m_delegate(new SquareCardDelegate(m_model, pictures, scriptedMode, this))
{
    setObjectName(QStringLiteral("square.grid"));
    Layout layout;
    layout.columns = kColumns;
    layout.minColumnWidth = 10;
    layout.columnSpacing = kSpacing;
    layout.rowSpacing = kSpacing;
    layout.padH = kPadH;
    layout.footerTop = kFooterTop;
    layout.footerBottom = kFooterBottom;
    layout.cardHeight = &SquareCardDelegate::cardHeight;
    setGridLayout(std::move(layout));
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    verticalScrollBar()->setSingleStep(40);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    clear.setColor(QPalette::Window, Qt::transparent);
    setPalette(clear);
    // From the keyboard the grid is one stop: the arrows walk the cards (up
    // and down by a row), Space and Return pick the current one or put it
    // back, as a click on its 复刻 does.
    setAccessibleName(QStringLiteral("作品"));
    auto *cells = new KeyboardCells(
        this, [](const QModelIndex &index) { return index.isValid() && !index.parent().isValid(); },
        [this](const QModelIndex &index) {
            if (index.row() < m_model->rowCount())
                m_store->togglePick(m_model->card(index.row()));
        },
        SquareCardDelegate::kCornerRadius);
    cells->setRowStride([this] { return columnCount(); });

    // The paging footer after the last row.
    auto *footer = new QWidget(viewport());
    footer->setObjectName(QStringLiteral("square.footer.block"));
    auto *column = bareColumn(footer, 6);
    // One row holds the parts of every footer state between two stretches; refreshFooter() shows
    // those that apply, and the stretches keep them in the middle.
    auto *stateRow = new QHBoxLayout();
    stateRow->setSpacing(8);
    stateRow->addStretch(1);
    m_footerSpinner = new ActivityIndicator(14, footer);
    stateRow->addWidget(m_footerSpinner);
    m_loadMoreText = makePlainLabel(QString(), designFont(11), DSColor::inkMuted(), footer);
    m_loadMoreText->setObjectName(QStringLiteral("square.loadmore"));
    stateRow->addWidget(m_loadMoreText);
    m_footerText = makePlainLabel(QString(), designFont(10.5), DSColor::inkMuted(), footer);
    m_footerText->setObjectName(QStringLiteral("square.footer"));
    stateRow->addWidget(m_footerText);
    SquareButton::Look retryLook;
    retryLook.font = designFont(10.5, QFont::Bold);
    retryLook.textColor = DSColor::brand();
    m_footerRetry = new SquareButton(QStringLiteral("square.footer.retry"), QStringLiteral("重试"), {6, 3, std::nullopt},
                                     retryLook, footer);
    connect(m_footerRetry, &QAbstractButton::clicked, this,
            [this] { spawn(m_store->retryLoadMore(), "SquareCardGrid.retryLoadMore"); });
    stateRow->addWidget(m_footerRetry);
    stateRow->addStretch(1);
    column->addLayout(stateRow);
    m_coverNote = makeWrappedLabel(QStringLiteral("· 封面统一竖屏画框,横屏视频居中显示(同各短视频 APP)"), 10, QFont::Normal,
                                   DSColor::inkFaint(), footer, QStringLiteral("square.covernote"));
    m_coverNote->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(m_coverNote);
    setFooter(footer);

    m_cardSpinner = new ActivityIndicator(16, viewport());
    m_cardSpinner->setObjectName(QStringLiteral("square.card.spinner"));
    m_cardSpinner->hide();
    connect(store, &SquareStore::playbackChanged, this, &SquareCardGrid::placeCardSpinner);
    // checkTrigger() gives up while a load runs and relies on this signal to be called again once
    // the state has changed, so the check must stay connected here.
    connect(store, &SquareStore::stateChanged, this, [this] {
        refreshFooter();
        scheduleTriggerCheck();
    });
    connect(store, &SquareStore::filtersChanged, this, &SquareCardGrid::refreshFooter);
    connect(store, &SquareStore::cardsChanged, this, &SquareCardGrid::refreshFooter);
    watchPictures();
    refreshFooter();
    updateGeometries();
}

SquareCardGrid::~SquareCardGrid()
{
    // A value other than 0 is a timer still pending, which would otherwise fire after the grid is
    // gone.
    if (m_resizeSettle)
        m_clock->cancel(m_resizeSettle);
}

// Gives the rectangles of a card's parts from the same functions the delegate paints and tests
// clicks with, widened to whole pixels. A part not listed here gets an empty one.
QRect SquareCardGrid::partRect(int, int part, const QRect &card) const
{
    const QRectF cardF(card);
    switch (part) {
    case SquareCardModel::TitlePart:
        return SquareCardDelegate::titleRect(cardF).toAlignedRect();
    case SquareCardModel::PickPart:
        return SquareCardDelegate::pickRect(cardF).toAlignedRect();
    case SquareCardModel::PlayPart:
        return SquareCardDelegate::playRect(cardF).toAlignedRect();
    default:
        return {};
    }
}

void SquareCardGrid::paintEvent(QPaintEvent *event)
{
    paintCards(event);
    // The first paint found the window's cache.
    if (m_model->rowCount() > 0)
        watchPictures();
}

void SquareCardGrid::watchPictures()
{
    // Called at each paint with cards, so a cache already watched is skipped; a second connection
    // would repaint the cards twice for one picture.
    PictureCache *pictures = m_delegate->pictures();
    if (!pictures || pictures == m_watched)
        return;
    m_watched = pictures;
    connect(pictures, &PictureCache::imageReady, this, &SquareCardGrid::repaintCardsShowing);
}

void SquareCardGrid::repaintCardsShowing(const QString &key)
{
    // While the width changes every card on screen is painted at each new
    // width, and all of them again once it holds: a picture arriving now
    // shows with those, without a paint of its own between them.
    if (isLiveResizing())
        return;
    // Only the cards on screen whose cover or author picture arrived.
    const auto [first, last] = cardsAcross(viewport()->rect());
    // The loop includes last and goes on after a match, since several cards can show the same
    // picture, for example works of one author.
    for (int row = first; row <= last; ++row) {
        const SquareCard &card = m_model->card(row);
        if (m_watched->keyOf(card.coverURL) == key || m_watched->keyOf(card.avatarUrl) == key)
            viewport()->update(cardRect(row));
    }
}

void SquareCardGrid::resizeEvent(QResizeEvent *event)
{
    CardGridView::resizeEvent(event);
    // Smooth scaling of every cover on every frame of a drag would cost more
    // than a frame; a first layout is not a drag.
    if (isVisible() && event->oldSize().isValid() && event->oldSize().width() != event->size().width())
        followLiveResize();
}

// Each change of width cancels the pending timer and starts it again, so rough covers last until
// kResizeSettleMs have passed without a change; then one repaint brings back the smooth ones.
void SquareCardGrid::followLiveResize()
{
    m_delegate->setSmoothCovers(false);
    if (m_resizeSettle)
        m_clock->cancel(m_resizeSettle);
    m_resizeSettle = m_clock->schedule(kResizeSettleMs, [this, grid = QPointer<SquareCardGrid>(this)] {
        if (!grid)
            return;
        m_resizeSettle = 0;
        m_delegate->setSmoothCovers(true);
        viewport()->update();
    });
}

void SquareCardGrid::showEvent(QShowEvent *event)
{
    QAbstractItemView::showEvent(event);
    // A hidden grid starts no load, so the check that was refused then is made up for here.
    scheduleTriggerCheck();
}

void SquareCardGrid::scrollContentsBy(int dx, int dy)
{
    QAbstractItemView::scrollContentsBy(dx, dy);
    scheduleTriggerCheck();
}

void SquareCardGrid::updateGeometries()
{
    CardGridView::updateGeometries();
    // A first page too short to scroll shows its last card without any scrolling, so a new layout
    // has to check as well.
    scheduleTriggerCheck();
}

void SquareCardGrid::laidOut()
{
    // The spinner's place is worked out from cardRect(), so it has to move whenever the cards have
    // been laid out anew.
    placeCells();
    placeCardSpinner();
}

void SquareCardGrid::placeCardSpinner()
{
    // setModel() in the constructor resets the view, and reset() comes here, before the spinner
    // has been made.
    if (!m_cardSpinner)
        return;
    const std::optional<QString> previewing = m_store->previewingItemId();
    // Stays -1 when nothing is previewed or the previewed card is not among the rows; the spinner
    // is hidden in both cases.
    int row = -1;
    if (previewing) {
        const int count = m_model->rowCount();
        for (int i = 0; i < count; ++i) {
            if (m_model->card(i).itemId == *previewing) {
                row = i;
                break;
            }
        }
    }
    if (row < 0) {
        m_cardSpinner->hide();
        return;
    }
    const QPointF centre = SquareCardDelegate::playRect(QRectF(cardRect(row))).center();
    // Half the spinner's 16 is taken off so that the middles meet: a circle centred at (100, 160)
    // puts it at (92, 152).
    m_cardSpinner->move(int(centre.x()) - 8, int(centre.y()) - 8);
    m_cardSpinner->show();
}

void SquareCardGrid::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent.isValid())
        return;
    updateGeometries();
    viewport()->update();
}

void SquareCardGrid::reset()
{
    QAbstractItemView::reset();
    // A new list counts as a new appearance of its last card. The scroll position goes back to 0
    // before the layout and the spinner are worked out from it.
    m_fired.reset();
    verticalScrollBar()->setValue(0);
    updateGeometries();
    placeCardSpinner();
    viewport()->update();
}

void SquareCardGrid::refreshFooter()
{
    // Three states share the footer: failed, more to come, and the end. A failure takes precedence
    // over hasMore(), so the spinner never runs beside the retry button. With neither flag the end
    // text is shown.
    const bool failed = m_store->loadMoreFailed();
    const bool more = !failed && m_store->hasMore();
    m_footerSpinner->setVisible(more);
    m_loadMoreText->setVisible(more);
    m_footerText->setVisible(!more);
    m_footerRetry->setVisible(failed);
    if (more) {
        const QString text = m_store->loadMoreText();
        m_loadMoreText->setText(text);
        m_loadMoreText->setAccessibleDescription(text);
    } else if (failed) {
        m_footerText->setText(QStringLiteral("加载更多失败了"));
        m_footerText->setAccessibleDescription(QStringLiteral("加载更多失败了"));
        setTextColor(m_footerText, DSColor::danger());
    } else {
        m_footerText->setText(m_store->endText());
        m_footerText->setAccessibleDescription(QStringLiteral("到底了"));
        setTextColor(m_footerText, DSColor::inkMuted());
    }
    placeCells();
}

void SquareCardGrid::scheduleTriggerCheck()
{
    if (m_triggerQueued)
        return;
    // Several layouts and scroll steps in one turn of the event loop end in a single check, which
    // runs once they are finished. With this as context Qt drops the call if the grid is destroyed
    // first.
    m_triggerQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_triggerQueued = false;
        checkTrigger();
    });
}

// Starts the next page when the last card is on screen. With 20 rows the key is the reset count
// and 20: once stored, scrolling about near the end starts nothing more. When 20 more rows arrive
// the key holds 40, and the new last card can start a load of its own.
void SquareCardGrid::checkTrigger()
{
    const int n = m_model->rowCount();
    if (n == 0 || !isVisible()) {
        m_fired.reset();
        return;
    }
    if (!cardRect(n - 1).intersects(viewport()->rect())) {
        // Off screen: coming back on screen is a new appearance.
        m_fired.reset();
        return;
    }
    // The reset count tells apart two lists of the same length, so a fresh list can load again.
    const std::pair<quint64, int> key{m_model->resets(), n};
    if (m_fired == key)
        return;
    // Returns without storing the key, so a later check can still start the load. After a failure
    // it is the retry button that goes on, not scrolling.
    if (!m_store->hasMore() || m_store->loadMoreFailed())
        return;
    // A load running now would make the call a no-op: the check runs again
    // when the store's state changes.
    if (m_store->loading() || m_store->loadingMore())
        return;
    // Stored before the load starts, so a check that the load's own state changes bring about
    // finds the page already asked for.
    m_fired = key;
    ++m_loadMoreStarts;
    spawn(m_store->loadMore(), "SquareCardGrid.loadMore");
}

/*
 * Draws the cells of the account table directly with a painter, without a widget per cell. For
 * each cell, paint() fetches the account from the model, works out a CellLayout from the rectangle
 * and column, lays down the background and then draws by column. The wider cells are filled from
 * left to right: each part reports its width, and the next starts after it or is dropped when no
 * room is left. Measuring and drawing share one cache of text lines, which is mutable because
 * painting is const.
 */
#include "accountsui/AccountRowDelegate.h"

#include "accountsui/AccountRowsModel.h"
#include "accountsui/AccountsWidgets.h"
#include "ui/AccountAvatarView.h"
#include "client/AvatarTileGradient.h"
#include "ui/Chip.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/PaintedText.h"
#include "client/Texts.h"
#include "ui/WidgetPaint.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {

// Shared by personaFullFits, which measures it, and paintPersona, which draws it, so the two
// cannot drift apart.
const QString kSwitch = QStringLiteral("切换 ▾");

QFont font(qreal points, QFont::Weight weight = QFont::Normal)
{
    return designFont(points, weight);
}

// The width of a chip of text, measured once through the rows' lines.
qreal chipWidth(TextLineCache &lines, const QString &text)
{
    return WidgetPaint::chipSize(text, font(11, QFont::Medium), Chip::kHPadding, 0, &lines).width();
}

// Draws a chip at the left of rect, vertically centred; returns its width.
qreal drawChip(QPainter &painter, TextLineCache &lines, const QRectF &rect, const ChipLook &look)
{
    const QFont f = font(11, QFont::Medium);
    const qreal height = QFontMetricsF(f).height() + 2 * Chip::kVPadding;
    // A chip wider than its space is cut to it: a chip of 90 in a rect of 70 is drawn, and
    // reported, as 70. Callers place the next part by the returned width.
    const qreal width = std::min(chipWidth(lines, look.text), rect.width());
    const QRectF box(rect.left(), rect.center().y() - height / 2, width, height);
    WidgetPaint::paintChip(painter, box, look.text, f, look.bg, look.fg, Chip::kHPadding);
    return width;
}

} // namespace

// Where the parts of an account row's cell go, worked out once and used by
// both paint and sizeHint: a row kRowHeight high whose content sits vPadding
// inside the top and bottom edges, the row insets on the outer cells and a gap
// after every cell but the last.
struct AccountRowDelegate::CellLayout
{
    static constexpr qreal vPadding = 9;
    static constexpr qreal gap = 10;
    static constexpr int minWidth = 40;

    // The size every cell asks for.
    static QSize size() { return QSize(minWidth, kRowHeight); }

    // For example, a checkbox cell from x 0 to 52 gets its content from 20 to 42, which leaves 22
    // for the 20 wide box. The action column, being the last, swaps the gap on its right for the
    // row inset.
    CellLayout(const QRectF &rect, int column)
        : cell(rect)
        , content(rect.adjusted(0, vPadding, 0, -vPadding))
    {
        if (column == AccountRowsModel::CheckColumn)
            content.setLeft(content.left() + kInset);
        if (column == AccountRowsModel::ActionColumn)
            content.setRight(content.right() - kInset);
        else
            content.setRight(content.right() - gap);
    }

    // The divider along the bottom edge.
    QRectF divider() const { return QRectF(cell.left(), cell.bottom(), cell.width(), 1); }
    // The selection box's cell.
    QRectF checkBox() const { return QRectF(content.left(), content.top(), 20, content.height()); }
    // The account's picture, and the name and tag lines beside it.
    QRectF avatar() const { return QRectF(content.left(), content.center().y() - 14.5, 29, 29); }
    // The name and the tag meet without overlapping: in a row starting at y 0 the content runs
    // from 9 to 39, the name takes 9 to 25 and the tag 25 to 39. The extra pixel goes to the name,
    // which has the larger font.
    QRectF nameText() const
    {
        const QRectF text = besideAvatar();
        return QRectF(text.left(), text.top(), text.width(), text.height() / 2 + 1);
    }
    QRectF tagText() const
    {
        const QRectF text = besideAvatar();
        return QRectF(text.left(), text.center().y() + 1, text.width(), text.height() / 2 - 1);
    }
    // The digital human's tile of the preferences cell.
    QRectF prefsTile() const { return QRectF(content.left(), content.center().y() - 12, 24, 24); }
    // The reference's mark of the preferences cell, from x.
    QRectF referenceMark(qreal x) const { return QRectF(x, content.center().y() - 12, 18, 24); }
    // The rest of the content line from x.
    QRectF from(qreal x) const { return QRectF(x, content.top(), content.right() - x, content.height()); }

    // The full rectangle, for the wash and the divider; content is the inset part that the texts
    // and pictures are placed in.
    QRectF cell;
    QRectF content;

private:
    QRectF besideAvatar() const
    {
        const QRectF circle = avatar();
        // The text starts 8 to the right of the picture. In a narrow column the rest would be
        // negative, for instance 130 - 129 - 8 = -7, so the width stops at 0.
        return QRectF(circle.right() + 8, content.top(), std::max<qreal>(0, content.right() - circle.right() - 8),
                      content.height());
    }
};

qreal AccountRowDelegate::drawText(QPainter &painter, const QRectF &rect, const QString &text, const QFont &f,
                                   const QColor &color, Qt::Alignment align) const
{
    // The guard puts the painter's state back on return, so the pen set here does not leak into
    // the next part of the cell.
    WidgetPaint::PainterStateGuard guard(painter);
    painter.setPen(color);
    return m_lines.draw(painter, rect, text, f, align);
}

AccountRowDelegate::AccountRowDelegate(AccountRowsModel *model, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{
}

QSize AccountRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The same size for each cell, whatever its content, so a hint costs no text measuring and the
    // rows stay equally high.
    return CellLayout::size();
}

bool AccountRowDelegate::personaFullFits(const QString &chipText, const QString &videoText, qreal width) const
{
    // Adds the chip, the count and the link with a gap of 6 between them: 50 + 6 + 60 + 6 + 40
    // needs 162, so a width of 162 fits and 161 does not. The fonts and gaps must stay equal to
    // those in paintPersona, or the answer no longer matches what is drawn.
    const qreal full = chipWidth(m_lines, chipText) + 6 + m_lines.advance(videoText, font(10.5)) + 6
                       + m_lines.advance(kSwitch, font(10.5, QFont::Medium));
    return full <= width;
}

void AccountRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A row without an account is left wholly unpainted, background and divider included.
    const TPAccount *account = m_model->accountAt(index.row());
    if (!account)
        return;
    WidgetPaint::PainterStateGuard guard(*painter);
    painter->setRenderHint(QPainter::Antialiasing);
    const CellLayout layout(QRectF(option.rect), index.column());
    const PaintedText::Card textsInside(*painter, layout.cell);
    // The wash has to come first, since whatever is drawn before it would be covered.
    if (m_model->isSelected(account->id))
        painter->fillRect(layout.cell, DSColor::brandWash());
    painter->fillRect(layout.divider(), DSColor::hairline());

    const QRectF &r = layout.content;
    switch (index.column()) {
    case AccountRowsModel::CheckColumn:
        AccountsWidgets::paintSelectionBox(*painter, layout.checkBox(), m_model->isSelected(account->id),
                                           QStringLiteral("✓"));
        break;
    case AccountRowsModel::AccountColumn:
        paintAccount(*painter, option, *account, layout);
        break;
    case AccountRowsModel::FansColumn:
        drawText(*painter, r, compactCountText(account->fansCount), font(12, QFont::DemiBold), DSColor::ink());
        break;
    case AccountRowsModel::PersonaColumn:
        paintPersona(*painter, *account, layout);
        break;
    case AccountRowsModel::PrefsColumn:
        paintPrefs(*painter, *account, layout);
        break;
    case AccountRowsModel::SubColumn: {
        const RowSubscription sub = m_model->subscriptionOf(account->id);
        drawText(*painter, r, sub.text, font(12, sub.bold ? QFont::Bold : QFont::Normal), sub.color);
        break;
    }
    case AccountRowsModel::RecentColumn: {
        const auto text = m_model->recentTextOf(*account);
        if (text)
            drawText(*painter, r, *text, font(11.5), DSColor::inkTertiary());
        else
            drawText(*painter, r, QStringLiteral("—"), font(12), DSColor::inkFaint());
        break;
    }
    case AccountRowsModel::ActionColumn: {
        const bool renew = m_model->actionOf(account->id) == AccountRowsModel::Action::renew;
        // Only a renewal in progress dims the link. The manage link keeps the brand colour even if
        // the account is being renewed.
        const QColor color = renew && m_model->isRenewing(account->id) ? DSColor::inkFaint() : DSColor::brand();
        drawText(*painter, r, renew ? QStringLiteral("续费") : QStringLiteral("管理"), font(12, QFont::Medium), color,
                 Qt::AlignRight);
        break;
    }
    default:
        break;
    }
}

// The picture, the name and the tag.
void AccountRowDelegate::paintAccount(QPainter &painter, const QStyleOptionViewItem &option, const TPAccount &account,
                                      const CellLayout &layout) const
{
    // The picture is requested in device pixels so that it stays sharp on dense screens: 29 at a
    // ratio of 2 asks for 58 by 58, and 29 at 1.25 gives 36.25, rounded to 36.
    const QRectF circle = layout.avatar();
    // The account's picture once loaded; the initial on its tint meanwhile
    // and when there is none.
    const QImage picture = AccountAvatarView::imageURL(account.avatar)
        ? m_pictures.image(option.widget, *account.avatar,
                           (circle.size() * painter.device()->devicePixelRatioF()).toSize(), PictureCache::Fit::Cover)
        : QImage();
    AccountAvatarView::paintCircle(painter, circle, picture, AccountAvatarView::initialText(account.nickname),
                                   font(12, QFont::DemiBold),
                                   AccountAvatarView::Fallback::tint(DSColor::brandSoft(), DSColor::brandDeep()), 0);
    // A missing tag and an empty one both show the dash. The optional is read only in the other
    // branch, where it is known to hold text.
    const QString tag = account.childTagName.value_or(QString()).isEmpty() ? QStringLiteral("—") : *account.childTagName;
    drawText(painter, layout.nameText(), account.nickname, font(12.5, QFont::DemiBold), DSColor::ink());
    drawText(painter, layout.tagText(), tag, font(10.5), DSColor::inkMuted());
}

// The persona chip, the video count when it fits, and the switch link.
void AccountRowDelegate::paintPersona(QPainter &painter, const TPAccount &account, const CellLayout &layout) const
{
    const QRectF &r = layout.content;
    const ChipLook look = rowPersonaChip(account);
    const RowPersonaState state = rowPersonaState(account);
    qreal x = r.left() + drawChip(painter, m_lines, r, look) + 6;
    const QString videos = QString::number(account.videoCount) + QStringLiteral(" 条视频");
    // The count is the part to give way: it appears only for an own persona and only when the link
    // still fits after it. Otherwise the link moves up beside the chip.
    if (state == RowPersonaState::own && personaFullFits(look.text, videos, r.width()))
        x += drawText(painter, layout.from(x), videos, font(10.5), DSColor::inkMuted()) + 6;
    // An unset persona gets no switch link. The check on x matters because a chip cut to the full
    // cell width leaves x 6 past the right edge.
    if (state != RowPersonaState::unset && x < r.right())
        drawText(painter, layout.from(x), kSwitch, font(10.5, QFont::Medium), DSColor::brand());
}

// The digital human's tile and label, then the reference's mark and kind.
void AccountRowDelegate::paintPrefs(QPainter &painter, const TPAccount &account, const CellLayout &layout) const
{
    const QRectF &r = layout.content;
    const auto summary = m_model->summaryOf(account.id);
    if (!summary) {
        drawText(painter, r, QStringLiteral("—"), font(12), DSColor::inkFaint());
        return;
    }
    // Without a digital human the warning chip takes the whole cell, so a reference is not shown
    // even if one is set.
    if (!summary->avatarSet) {
        drawChip(painter, m_lines, r, {QStringLiteral("数字人待创建 · 等出镜人扫码"), DSColor::warning(), DSColor::warningTint()});
        return;
    }
    const QRectF tile = layout.prefsTile();
    // The pen and brush set here are not put back locally; the guard in paint() restores them
    // after the cell.
    painter.setPen(Qt::NoPen);
    painter.setBrush(avatarTileGradient(account.id));
    painter.drawRoundedRect(tile, 6, 6);
    qreal x = tile.right() + 7;
    x += drawText(painter, QRectF(x, r.top(), std::max<qreal>(0, r.right() - x), r.height()), summary->avatarLabel,
                  font(11.5), DSColor::inkSecondary()) + 7;
    // A long label can use up the line: with the right edge at 150 and the label starting at 31, a
    // drawn width of 119 plus the gap puts x at 157, and the reference is left out.
    if (x >= r.right())
        return;
    if (summary->refKind == AccountPrefsStore::RefKind::unset) {
        drawChip(painter, m_lines, layout.from(x), {QStringLiteral("参考未设"), DSColor::warning(), DSColor::warningTint()});
        return;
    }
    // A kind that is neither unset nor video is drawn as a scene, so a kind added to the enum
    // would also appear as one until it gets its own case here.
    const bool video = summary->refKind == AccountPrefsStore::RefKind::video;
    const QRectF mark = layout.referenceMark(x);
    if (video)
        WidgetPaint::fillLinearGradient(painter, mark, DSColor::videoCoverTop(), DSColor::videoCoverBottom(), Qt::Vertical, 4);
    else
        WidgetPaint::fillLinearGradient(painter, mark, DSColor::scenePictureLight(), DSColor::scenePictureDark(), Qt::Horizontal, 4);
    x = mark.right() + 6;
    if (x < r.right())
        drawText(painter, layout.from(x), video ? QStringLiteral("参考视频") : QStringLiteral("参考场景"), font(11.5),
                 DSColor::inkSecondary());
}

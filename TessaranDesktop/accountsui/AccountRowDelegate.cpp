#include "accountsui/AccountRowDelegate.h"

#include "accountsui/AccountRowsModel.h"
#include "accountsui/AccountsWidgets.h"
#include "client/AccountAvatarView.h"
#include "client/AvatarTileGradient.h"
#include "client/Chip.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/PaintedText.h"
#include "client/Texts.h"
#include "client/WidgetPaint.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {

const QString kSwitch = QStringLiteral("切换 ▾");

QFont font(qreal points, QFont::Weight weight = QFont::Normal)
{
    return designFont(points, weight);
}

qreal textWidth(const QString &text, const QFont &f)
{
    return QFontMetricsF(f).horizontalAdvance(text);
}

qreal chipWidth(const QString &text)
{
    return WidgetPaint::chipSize(text, font(11, QFont::Medium), Chip::kHPadding, 0).width();
}

// Draws a chip at the left of rect, vertically centred; returns its width.
qreal drawChip(QPainter &painter, const QRectF &rect, const ChipLook &look)
{
    const QFont f = font(11, QFont::Medium);
    const qreal height = QFontMetricsF(f).height() + 2 * Chip::kVPadding;
    const qreal width = std::min(chipWidth(look.text), rect.width());
    const QRectF box(rect.left(), rect.center().y() - height / 2, width, height);
    WidgetPaint::paintChip(painter, box, look.text, f, look.bg, look.fg, Chip::kHPadding);
    return width;
}

} // namespace

qreal AccountRowDelegate::drawText(QPainter &painter, const QRectF &rect, const QString &text, const QFont &f,
                                   const QColor &color, Qt::Alignment align) const
{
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
    return QSize(40, kRowHeight);
}

bool AccountRowDelegate::personaFullFits(const QString &chipText, const QString &videoText, qreal width)
{
    const qreal full = chipWidth(chipText) + 6 + textWidth(videoText, font(10.5)) + 6
                       + textWidth(kSwitch, font(10.5, QFont::Medium));
    return full <= width;
}

void AccountRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TPAccount *account = m_model->accountAt(index.row());
    if (!account)
        return;
    WidgetPaint::PainterStateGuard guard(*painter);
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF cell = QRectF(option.rect);
    const PaintedText::Card textsInside(*painter, cell);
    if (m_model->isSelected(account->id))
        painter->fillRect(cell, DSColor::brandWash());
    QColor divider = DSColor::inkFaint();
    divider.setAlphaF(0.3);
    painter->fillRect(QRectF(cell.left(), cell.bottom(), cell.width(), 1), divider);

    // The content area: the row insets on the outer cells, the gap of 10 after every cell but the last.
    QRectF r = cell.adjusted(0, 9, 0, -9);
    const int column = index.column();
    if (column == AccountRowsModel::CheckColumn)
        r.setLeft(r.left() + kInset);
    if (column == AccountRowsModel::ActionColumn)
        r.setRight(r.right() - kInset);
    else
        r.setRight(r.right() - 10);

    switch (column) {
    case AccountRowsModel::CheckColumn:
        AccountsWidgets::paintSelectionBox(*painter, QRectF(r.left(), r.top(), 20, r.height()),
                                           m_model->isSelected(account->id), QStringLiteral("✓"));
        break;
    case AccountRowsModel::AccountColumn: {
        const QRectF circle(r.left(), r.center().y() - 14.5, 29, 29);
        // The account's picture once loaded; the initial on its tint meanwhile
        // and when there is none.
        const QImage picture = AccountAvatarView::imageURL(account->avatar)
            ? m_pictures.image(option.widget, *account->avatar,
                               (circle.size() * painter->device()->devicePixelRatioF()).toSize(), PictureCache::Fit::Cover)
            : QImage();
        AccountAvatarView::paintCircle(*painter, circle, picture, AccountAvatarView::initialText(account->nickname),
                                       font(12, QFont::DemiBold),
                                       AccountAvatarView::Fallback::tint(DSColor::brandSoft(), DSColor::brandDeep()), 0);
        const QRectF text(circle.right() + 8, r.top(), std::max<qreal>(0, r.right() - circle.right() - 8), r.height());
        const QString tag = account->childTagName.value_or(QString()).isEmpty() ? QStringLiteral("—") : *account->childTagName;
        drawText(*painter, QRectF(text.left(), text.top(), text.width(), text.height() / 2 + 1), account->nickname,
                 font(12.5, QFont::DemiBold), DSColor::ink());
        drawText(*painter, QRectF(text.left(), text.center().y() + 1, text.width(), text.height() / 2 - 1), tag,
                 font(10.5), DSColor::inkMuted());
        break;
    }
    case AccountRowsModel::FansColumn:
        drawText(*painter, r, compactCountText(account->fansCount), font(12, QFont::DemiBold), DSColor::ink());
        break;
    case AccountRowsModel::PersonaColumn: {
        const ChipLook look = rowPersonaChip(*account);
        const RowPersonaState state = rowPersonaState(*account);
        qreal x = r.left() + drawChip(*painter, r, look) + 6;
        const QString videos = QString::number(account->videoCount) + QStringLiteral(" 条视频");
        if (state == RowPersonaState::own && personaFullFits(look.text, videos, r.width()))
            x += drawText(*painter, QRectF(x, r.top(), r.right() - x, r.height()), videos, font(10.5), DSColor::inkMuted()) + 6;
        if (state != RowPersonaState::unset && x < r.right())
            drawText(*painter, QRectF(x, r.top(), r.right() - x, r.height()), kSwitch, font(10.5, QFont::Medium),
                     DSColor::brand());
        break;
    }
    case AccountRowsModel::PrefsColumn: {
        const auto summary = m_model->summaryOf(account->id);
        if (!summary) {
            drawText(*painter, r, QStringLiteral("—"), font(12), DSColor::inkFaint());
            break;
        }
        if (!summary->avatarSet) {
            drawChip(*painter, r, {QStringLiteral("数字人待创建 · 等出镜人扫码"), DSColor::warning(), DSColor::warningTint()});
            break;
        }
        const QRectF tile(r.left(), r.center().y() - 12, 24, 24);
        painter->setPen(Qt::NoPen);
        painter->setBrush(avatarTileGradient(account->id));
        painter->drawRoundedRect(tile, 6, 6);
        qreal x = tile.right() + 7;
        x += drawText(*painter, QRectF(x, r.top(), std::max<qreal>(0, r.right() - x), r.height()), summary->avatarLabel,
                      font(11.5), DSColor::inkSecondary()) + 7;
        if (x >= r.right())
            break;
        if (summary->refKind == AccountPrefsStore::RefKind::unset) {
            drawChip(*painter, QRectF(x, r.top(), r.right() - x, r.height()),
                     {QStringLiteral("参考未设"), DSColor::warning(), DSColor::warningTint()});
            break;
        }
        const bool video = summary->refKind == AccountPrefsStore::RefKind::video;
        const QRectF mark(x, r.center().y() - 12, 18, 24);
        if (video)
            WidgetPaint::fillLinearGradient(*painter, mark, QColor(0x3A, 0x2F, 0x22), QColor(0x1C, 0x14, 0x10),
                                            Qt::Vertical, 4);
        else
            WidgetPaint::fillLinearGradient(*painter, mark, QColor(0xE8, 0xDC, 0xC8), QColor(0xA8, 0x90, 0x78),
                                            Qt::Horizontal, 4);
        x = mark.right() + 6;
        if (x < r.right())
            drawText(*painter, QRectF(x, r.top(), r.right() - x, r.height()),
                     video ? QStringLiteral("参考视频") : QStringLiteral("参考场景"), font(11.5), DSColor::inkSecondary());
        break;
    }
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
        const QColor color = renew && m_model->isRenewing(account->id) ? DSColor::inkFaint() : DSColor::brand();
        drawText(*painter, r, renew ? QStringLiteral("续费") : QStringLiteral("管理"), font(12, QFont::Medium), color,
                 Qt::AlignRight);
        break;
    }
    default:
        break;
    }
}

#include "copywriting/AccountChips.h"

#include "client/AvatarPlaceholder.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/IdentifierRole.h"
#include "ui/KeyboardFocus.h"
#include "ui/WidgetPaint.h"

#include <QFontMetricsF>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

AccountChipsModel::AccountChipsModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int AccountChipsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_chips.size());
}

QVariant AccountChipsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Chip &chip = m_chips.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return chip.account.nickname;
    case IdentifierRole:
        return QString(QStringLiteral("copy.chip.") + QString::number(chip.account.id));
    case ReasonRole:
        return chip.reason ? QVariant(int(*chip.reason)) : QVariant();
    case SelectedRole:
        return chip.selected;
    case BadgeRole:
        return badgeText(chip);
    case AccountIdRole:
        return QVariant::fromValue(chip.account.id);
    default:
        return {};
    }
}

void AccountChipsModel::setChips(QList<Chip> chips)
{
    beginResetModel();
    m_chips = std::move(chips);
    m_rows.clear();
    for (int i = 0; i < m_chips.size(); ++i)
        m_rows.insert(m_chips.at(i).account.id, i);
    endResetModel();
}

QList<int> AccountChipsModel::setSelection(const QSet<quint64> &selected)
{
    QList<int> changed;
    for (int i = 0; i < m_chips.size(); ++i) {
        const bool on = selected.contains(m_chips.at(i).account.id);
        if (m_chips.at(i).selected == on)
            continue;
        m_chips[i].selected = on;
        changed.append(i);
        const QModelIndex at = index(i);
        Q_EMIT dataChanged(at, at, {SelectedRole});
    }
    return changed;
}

int AccountChipsModel::rowOf(quint64 accountId) const
{
    return m_rows.value(accountId, -1);
}

QString AccountChipsModel::badgeText(const Chip &chip)
{
    if (chip.reason == CopyLaunch::BlockReason::persona)
        return QStringLiteral("人设未定");
    if (chip.reason == CopyLaunch::BlockReason::expired)
        return QStringLiteral("已到期 · 先续费");
    return CopyLaunch::shortPersonaLabel(chip.account.personaMode).first;
}

AccountChipsView::AccountChipsView(QWidget *parent)
    : QWidget(parent)
    , m_model(new AccountChipsModel(this))
{
    setObjectName(QStringLiteral("copy.chips"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("账号"));
    // The ring lies on the current chip, not around the grid.
    KeyboardFocus::setRingShown(this, false);
    m_ring = KeyboardFocus::newRingOver(this, 8);
}

void AccountChipsView::setChips(QList<AccountChipsModel::Chip> chips)
{
    m_model->setChips(std::move(chips));
    if (m_current >= m_model->chips().size())
        m_current = int(m_model->chips().size()) - 1;
    syncHeight();
    update();
    placeRing();
}

void AccountChipsView::setSelection(const QSet<quint64> &selected)
{
    for (const int row : m_model->setSelection(selected))
        update(chipRect(row));
}

int AccountChipsView::columnsForWidth(int width)
{
    return qMax(1, (width + kSpacing) / (kMinColumnWidth + kSpacing));
}

QRect AccountChipsView::chipRectAt(int row, int width) const
{
    const int columns = columnsForWidth(width);
    const int columnWidth = qMax(1, (width - kSpacing * (columns - 1)) / columns);
    const int r = row / columns;
    const int c = row % columns;
    return QRect(c * (columnWidth + kSpacing), r * (kChipHeight + kSpacing), columnWidth, kChipHeight);
}

QRect AccountChipsView::chipRect(int row) const
{
    return chipRectAt(row, width());
}

int AccountChipsView::heightForWidth(int width) const
{
    const int count = m_model->rowCount();
    if (count == 0)
        return 0;
    const int rows = (count + columnsForWidth(width) - 1) / columnsForWidth(width);
    return rows * kChipHeight + (rows - 1) * kSpacing;
}

QSize AccountChipsView::sizeHint() const
{
    return QSize(kMinColumnWidth, heightForWidth(width() > 0 ? width() : kMinColumnWidth));
}

QSize AccountChipsView::minimumSizeHint() const
{
    return QSize(0, heightForWidth(width() > 0 ? width() : kMinColumnWidth));
}

void AccountChipsView::syncHeight()
{
    setMinimumHeight(heightForWidth(width()));
    updateGeometry();
}

void AccountChipsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int wanted = heightForWidth(width());
    if (minimumHeight() != wanted)
        syncHeight();
    placeRing();
}

bool AccountChipsView::event(QEvent *event)
{
    // The grid takes its keys before a window's shortcut for them.
    if (event->type() == QEvent::ShortcutOverride && KeyboardFocus::takesOwnKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void AccountChipsView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    m_keyboard = event->reason() != Qt::MouseFocusReason;
    if (m_current < 0 && !m_model->chips().isEmpty())
        m_current = 0;
    placeRing();
}

void AccountChipsView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    if (m_ring)
        m_ring->hide();
}

void AccountChipsView::keyPressEvent(QKeyEvent *event)
{
    const int count = int(m_model->chips().size());
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || count == 0)
        return QWidget::keyPressEvent(event);
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Right: step = 1; break;
    case Qt::Key_Up: step = -columnCount(); break;
    case Qt::Key_Down: step = columnCount(); break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const int at = std::clamp(m_current, 0, count - 1);
        if (!event->isAutoRepeat() && !m_model->chips().at(at).reason)
            Q_EMIT toggleRequested(m_model->chips().at(at).account.id);
        return;
    }
    default:
        return QWidget::keyPressEvent(event);
    }
    m_keyboard = true;
    const int next = std::clamp(m_current + step, 0, count - 1);
    if (step == 0 || next == m_current)
        return;
    m_current = next;
    placeRing();
}

void AccountChipsView::placeRing()
{
    if (!m_ring)
        return;
    const bool shown = hasFocus() && m_keyboard && m_current >= 0 && m_current < m_model->chips().size();
    if (shown) {
        m_ring->setGeometry(chipRect(m_current));
        m_ring->raise();
    }
    m_ring->setVisible(shown);
}

void AccountChipsView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect dirty = event->rect();
    const auto &chips = m_model->chips();
    for (int i = 0; i < chips.size(); ++i) {
        const QRect rect = chipRect(i);
        if (rect.top() > dirty.bottom())
            break;
        if (rect.intersects(dirty))
            paintChip(painter, chips.at(i), rect);
    }
}

void AccountChipsView::paintChip(QPainter &painter, const AccountChipsModel::Chip &chip, const QRect &rect) const
{
    using CopyLaunch::BlockReason;
    WidgetPaint::PainterStateGuard guard(painter);
    const QRectF frame = QRectF(rect).adjusted(0.75, 0.75, -0.75, -0.75);

    QColor fill;
    if (chip.reason == BlockReason::expired) {
        fill = DSColor::well();
    } else if (chip.reason == BlockReason::persona) {
        fill = DSColor::warningTint();
    } else if (chip.selected) {
        fill = DSColor::brandTint();
    } else {
        fill = DSColor::field();
    }
    QColor stroke = DSColor::brand();
    qreal strokeWidth = 1.5;
    if (!chip.selected) {
        stroke = DSColor::hairline();
        strokeWidth = 1.0;
    }
    WidgetPaint::paintCard(painter, frame, 8, fill, stroke, strokeWidth);

    // Avatar: the placeholder circle with the initial (dimmed when expired).
    const QRectF avatar(rect.left() + 8, rect.top() + (kChipHeight - kAvatarSize) / 2.0, kAvatarSize, kAvatarSize);
    {
        WidgetPaint::PainterStateGuard inner(painter);
        if (chip.reason == BlockReason::expired)
            painter.setOpacity(DSColor::Opacity::expiredAvatar);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(avatarPlaceholderGradient(qint64(chip.account.id))));
        painter.drawEllipse(avatar);
        painter.setPen(DSColor::white());
        painter.setFont(designFont(kAvatarSize * 0.45, QFont::Bold));
        painter.drawText(avatar, Qt::AlignCenter, avatarInitial(chip.account.nickname, QString()));
    }

    // Badge at the trailing edge, never shrunk.
    const QString badge = AccountChipsModel::badgeText(chip);
    QFont badgeFont = designFont(10, chip.reason == BlockReason::expired ? QFont::DemiBold : QFont::Normal);
    const qreal badgeTextWidth = QFontMetricsF(badgeFont).horizontalAdvance(badge);
    qreal badgeWidth = badgeTextWidth;
    if (chip.reason == BlockReason::expired)
        badgeWidth += 14;
    const qreal right = rect.right() + 1 - 8;
    const QRectF badgeRect(right - badgeWidth, rect.top() + 6, badgeWidth, kChipHeight - 12);
    if (chip.reason == BlockReason::expired) {
        const qreal h = QFontMetricsF(badgeFont).height() + 2;
        const QRectF capsule(badgeRect.left(), rect.top() + (kChipHeight - h) / 2.0, badgeWidth, h);
        WidgetPaint::paintChip(painter, capsule, badge, badgeFont, DSColor::dangerTint(), DSColor::danger(), 7);
    } else {
        const QColor color = chip.reason ? DSColor::warning() : CopyLaunch::shortPersonaLabel(chip.account.personaMode).second;
        painter.setFont(badgeFont);
        painter.setPen(color);
        painter.drawText(badgeRect, Qt::AlignRight | Qt::AlignVCenter, badge);
    }

    // Nickname between avatar and badge, cut to fit.
    const QFont nameFont = designFont(11, QFont::Medium);
    const qreal nameLeft = avatar.right() + 5;
    const qreal nameWidth = qMax<qreal>(0, badgeRect.left() - 5 - nameLeft);
    painter.setFont(nameFont);
    painter.setPen(chip.reason ? DSColor::inkMuted() : DSColor::ink());
    const QString name = QFontMetricsF(nameFont).elidedText(chip.account.nickname, Qt::ElideRight, nameWidth);
    painter.drawText(QRectF(nameLeft, rect.top(), nameWidth, kChipHeight), Qt::AlignLeft | Qt::AlignVCenter, name);
}

void AccountChipsView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const auto &chips = m_model->chips();
    for (int i = 0; i < chips.size(); ++i) {
        if (!chipRect(i).contains(event->position().toPoint()))
            continue;
        if (!chips.at(i).reason)
            Q_EMIT toggleRequested(chips.at(i).account.id);
        return;
    }
}

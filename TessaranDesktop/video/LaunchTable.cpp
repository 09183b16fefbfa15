/*
 * Paints the launch rows and keeps the table exactly as tall as they are. The delegate takes each
 * row straight from LaunchRowsModel, cuts the column section down to a content rectangle and hands
 * it to one paint function per column. The table owns the geometry: widths set from outside go to
 * the header, and the estimate column's width then decides how failure messages wrap and how tall
 * their rows are. m_heights and m_total mirror the header's row heights, so a data change
 * remeasures only the rows it names. The highlight outline is drawn last, over the finished cells.
 */
#include "video/LaunchTable.h"

#include "client/AvatarTileGradient.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/PaintedText.h"
#include "client/TextLineCache.h"
#include "ui/WidgetPaint.h"
#include "video/LaunchRowsModel.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QScrollBar>

namespace {

constexpr int kHPadding = 16;
// fitColumnWidths counts five gaps of this size between the six columns. Its 984 and 739 limits
// hold only while both values agree; the two outer paddings come on top of them.
constexpr int kGap = 10;
constexpr int kCopyTrailingFree = 14;

// The cell's content rectangle inside its column section.
QRectF contentRect(const QRect &section, int column)
{
    // Each section carries its own trailing gap, and the outer columns carry the table's side
    // padding instead. The include section of 16 + 22 + 10 = 48 thus leaves 22 for content. The 12
    // taken off above and below is the 24 that failedRowHeight adds back, so the two must change
    // together.
    QRectF r(section);
    r.adjust(0, 12, 0, -12);
    switch (column) {
    case LaunchRowsModel::IncludeColumn:
        return r.adjusted(kHPadding, 0, -kGap, 0);
    case LaunchRowsModel::CopyColumn:
        return r.adjusted(0, 0, -kGap - kCopyTrailingFree, 0);
    case LaunchRowsModel::EstimateColumn:
        return r.adjusted(0, 0, -kHPadding, 0);
    default:
        return r.adjusted(0, 0, -kGap, 0);
    }
}

// One line, vertically centred, elided at the right; laid out once per
// text, font and width (texts).
void drawText(QPainter &p, TextLineCache &texts, const QRectF &rect, const QString &text, const QFont &font,
              const QColor &color, Qt::Alignment align = Qt::AlignLeft)
{
    p.setPen(color);
    // Only the horizontal part of the alignment is passed on, since the vertical position is fixed
    // to the centre.
    texts.draw(p, rect, text, font, align & Qt::AlignHorizontal_Mask);
}

qreal lineHeight(const QFont &font)
{
    return QFontMetricsF(font).height();
}

// Two lines centred on the cell as a block.
std::pair<QRectF, QRectF> twoLines(const QRectF &cell, const QFont &first, const QFont &second, qreal spacing)
{
    const qreal h1 = lineHeight(first);
    const qreal h2 = lineHeight(second);
    // With the cell centred at 40, line heights of 16 and 14 and a spacing of 2, the block is 32
    // high: the first line starts at 24, the second at 42, and the block ends at 56.
    const qreal top = cell.center().y() - (h1 + spacing + h2) / 2;
    return {QRectF(cell.left(), top, cell.width(), h1), QRectF(cell.left(), top + h1 + spacing, cell.width(), h2)};
}

void drawSpinner(QPainter &p, const QPointF &centre, qreal radius, const QColor &color)
{
    WidgetPaint::PainterStateGuard guard(p);
    p.setRenderHint(QPainter::Antialiasing);
    // The opacity the painter already has is multiplied into each arm, so a spinner inside a faded
    // cell fades along with it. Setting the arm's value alone would discard that.
    const qreal opacity = p.opacity();
    p.setPen(QPen(color, radius / 3.5, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 8; ++i) {
        // The arms fade from the newest to the oldest.
        p.setOpacity(opacity * DSColor::Opacity::cellSpinnerArm(i));
        const qreal angle = i * M_PI / 4;
        const QPointF dir(std::cos(angle), std::sin(angle));
        // Each of the eight arms, 45 degrees apart, runs from 45% of the radius to the full
        // radius. With radius 5 that is 2.25 to 5, which leaves the middle open.
        p.drawLine(centre + dir * radius * 0.45, centre + dir * radius);
    }
}

void drawCheckBox(QPainter &p, const QRectF &box, const QColor &fill, const QColor &border, bool checkmark)
{
    WidgetPaint::paintCard(p, box, 4, fill, border, 1.5);
    if (!checkmark)
        return;
    WidgetPaint::PainterStateGuard guard(p);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(DSColor::white(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    // The tick's corners are fractions of the box, so it scales with it. In a 15 pixel box they
    // fall at (4.05, 7.8), (6.6, 10.2) and (11.1, 5.1).
    path.moveTo(box.left() + box.width() * 0.27, box.top() + box.height() * 0.52);
    path.lineTo(box.left() + box.width() * 0.44, box.top() + box.height() * 0.68);
    path.lineTo(box.left() + box.width() * 0.74, box.top() + box.height() * 0.34);
    p.drawPath(path);
}

void paintInclude(QPainter &p, const QRectF &cell, const QModelIndex &index)
{
    // Both values come through the model's roles and not from the row, because the enabled rule
    // also depends on the model's submitting flag, which a row does not carry.
    const bool included = index.data(LaunchRowsModel::IncludedRole).toBool();
    const bool enabled = index.data(LaunchRowsModel::IncludeEnabledRole).toBool();
    const QRectF box(cell.left(), cell.center().y() - 7.5, 15, 15);
    // The tick is tested before the enabled state, so a ticked row keeps its brand box while a
    // submit runs and its check is disabled. Only an unticked row shows the grey disabled box.
    if (included)
        drawCheckBox(p, box, DSColor::brand(), DSColor::brand(), true);
    else if (enabled)
        drawCheckBox(p, box, DSColor::white(), DSColor::brand(), false);
    else
        drawCheckBox(p, box, DSColor::hairline(), DSColor::inkFaint(), false);
}

void paintAccount(QPainter &p, TextLineCache &texts, const QRectF &cell, const VideoLaunchStore::Row &row)
{
    const QRectF circle(cell.left(), cell.center().y() - 13.5, 27, 27);
    {
        // The inner block ends the guard before the text is drawn, so the brush, the missing pen
        // and the antialiasing hint set for the circle do not reach the initial and the name.
        WidgetPaint::PainterStateGuard guard(p);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(DSColor::brandSoft());
        p.drawEllipse(circle);
    }
    // Guards the at(0) call, which requires a non-empty string. An account without a name gets an
    // empty circle.
    const QString initial = row.accountName.isEmpty() ? QString() : QString(row.accountName.at(0));
    p.setFont(designFont(11, QFont::Bold));
    p.setPen(DSColor::brandDeep());
    p.drawText(circle, Qt::AlignCenter, initial);
    // QRectF::right() is the true edge, left plus width, with no off-by-one as in QRect. In a cell
    // 190 wide starting at 0, the circle ends at 27 and the name runs from 36 for 154 pixels.
    const QRectF name(circle.right() + 9, cell.top(), cell.right() - circle.right() - 9, cell.height());
    drawText(p, texts, name, row.accountName, designFont(12.5, QFont::DemiBold), DSColor::ink());
}

void paintCopy(QPainter &p, TextLineCache &texts, const QRectF &cell, const VideoLaunchStore::Row &row)
{
    const QFont main = designFont(12);
    const QFont info = designFont(10.5);
    const auto [first, second] = twoLines(cell, main, info, 2);
    // Line breaks show as spaces.
    drawText(p, texts, first, row.title.isEmpty() ? row.text : row.title, main, DSColor::ink());
    drawText(p, texts, second,
             QString::number(row.chars) + QStringLiteral(" 字 · ") + QString::number(row.seconds)
                 + QStringLiteral(" 秒 · 预计 ") + QString::number(row.segments) + QStringLiteral(" 段"),
             info, DSColor::inkMuted());
}

void paintAvatar(QPainter &p, TextLineCache &texts, const QRectF &cell, const VideoLaunchStore::Row &row)
{
    const QRectF tile(cell.left(), cell.center().y() - 12, 24, 24);
    {
        WidgetPaint::PainterStateGuard guard(p);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(avatarTileGradient(row.tpaId));
        p.drawRoundedRect(tile, 6, 6);
    }
    const QRectF text(tile.right() + 7, cell.top(), cell.right() - tile.right() - 7, cell.height());
    // The warning look depends on this exact label text, not on the avatar id. If the wording of
    // avatarLabel changes, this comparison has to change with it.
    const bool unset = row.avatarLabel == QStringLiteral("未设默认");
    const QFont label = designFont(11.5, unset ? QFont::DemiBold : QFont::Normal);
    const QFont hint = designFont(10);
    const auto [first, second] = twoLines(text, label, hint, 1);
    drawText(p, texts, first, row.avatarLabel, label, unset ? DSColor::warning() : DSColor::ink());
    drawText(p, texts, second, QStringLiteral("点开可换 / 现场新增"), hint, DSColor::brand());
}

void paintMarkedThumb(QPainter &p, const QRectF &thumb, const QColor &fill, const QColor &border, const QString &mark)
{
    WidgetPaint::paintCard(p, thumb, 5, fill, border, 1.5);
    p.setFont(designFont(10, QFont::Bold));
    p.setPen(border);
    p.drawText(thumb, Qt::AlignCenter, mark);
}

void paintReference(QPainter &p, TextLineCache &texts, const QRectF &cell, const VideoLaunchStore::Row &row)
{
    // The mode shapes only the ready and preparing cases. A missing or failed reference looks the
    // same in either mode.
    const bool scene = row.prefs.refMode == QStringLiteral("scene");
    QRectF thumb(cell.left(), cell.center().y() - 13.5, 20, 27);
    QString title;
    QColor titleColor = DSColor::ink();
    QFont::Weight titleWeight = QFont::Normal;
    QString subtitle;
    QColor subtitleColor = DSColor::inkMuted();
    switch (row.refState.kind()) {
    case RefState::Kind::ready:
        title = row.refState.text();
        if (scene) {
            // Only a ready scene widens the thumbnail, to a 27 pixel square. The text rectangle is
            // computed from thumb.right() after the switch, so the text starts 35 pixels from the
            // cell's left here and 28 otherwise.
            thumb.setWidth(27);
            WidgetPaint::PainterStateGuard guard(p);
            QLinearGradient gradient(thumb.topLeft(), thumb.bottomRight());
            gradient.setColorAt(0, DSColor::scenePictureLight());
            gradient.setColorAt(1, DSColor::scenePictureDark());
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(gradient);
            p.drawRoundedRect(thumb, 5, 5);
            subtitle = QStringLiteral("场景图 · 恒竖版");
        } else {
            WidgetPaint::fillLinearGradient(p, thumb, DSColor::videoCoverTop(), DSColor::videoCoverBottom(),
                                            Qt::Vertical, 5);
            subtitle = QStringLiteral("✓ 素材已就绪 · 可预览确认");
            subtitleColor = DSColor::successDeep();
        }
        break;
    case RefState::Kind::preparing:
        WidgetPaint::fillLinearGradient(p, thumb, DSColor::preparingThumbTop(), DSColor::preparingThumbBottom(),
                                        Qt::Vertical, 5);
        drawSpinner(p, thumb.center(), 5, DSColor::white());
        title = scene ? QStringLiteral("参考场景") : QStringLiteral("参考视频");
        subtitle = QStringLiteral("素材准备中 · 就绪后可预览确认并勾选");
        subtitleColor = DSColor::warning();
        break;
    case RefState::Kind::missing:
        paintMarkedThumb(p, thumb, DSColor::warningTint(), DSColor::warning(), QStringLiteral("!"));
        title = QStringLiteral("这个号没设默认参考");
        titleColor = DSColor::warning();
        titleWeight = QFont::DemiBold;
        subtitle = QStringLiteral("选参考视频 / 参考场景 / 贴链接");
        subtitleColor = DSColor::brand();
        break;
    case RefState::Kind::failed:
        paintMarkedThumb(p, thumb, DSColor::dangerTint(), DSColor::danger(), QStringLiteral("✕"));
        title = QStringLiteral("参考素材处理失败");
        titleColor = DSColor::danger();
        titleWeight = QFont::DemiBold;
        // The reference's own text is the title when ready but the detail line here, where the
        // title is fixed.
        subtitle = row.refState.text();
        subtitleColor = DSColor::danger();
        break;
    }
    const QRectF text(thumb.right() + 8, cell.top(), cell.right() - thumb.right() - 8, cell.height());
    const QFont titleFont = designFont(11.5, titleWeight);
    const QFont subtitleFont = designFont(10);
    const auto [first, second] = twoLines(text, titleFont, subtitleFont, 1);
    drawText(p, texts, first, title, titleFont, titleColor);
    drawText(p, texts, second, subtitle, subtitleFont, subtitleColor);
}

QFont failedMessageFont()
{
    return designFont(11.5, QFont::DemiBold);
}

// The most lines a failure message wraps onto; the last ends in "…" when
// more is left.
constexpr int kFailureLines = 8;

// The height of a failure message wrapped to width.
qreal failedMessageHeight(const QString &message, qreal width)
{
    const QFont body = failedMessageFont();
    // Height is counted from the same font, width and line limit that paintEstimate passes to
    // drawWrapped. If one of the three differed, the message would be clipped or sit off centre.
    return TextLineCache::linesHeight(body, int(PaintedText::wrappedLines(message, body, width, kFailureLines).size()));
}

void paintEstimate(QPainter &p, TextLineCache &texts, const QRectF &cell, const VideoLaunchStore::Row &row)
{
    const LaunchEstimateLines lines = rowEstimateLines(row);
    const Qt::Alignment right = Qt::AlignRight;
    using Kind = LaunchEstimateLines::Kind;
    // A failure is the one kind whose second line may wrap, so it leaves the two-line layout below
    // and returns early. The head line, a 1 pixel gap and the wrapped block are centred as one
    // unit.
    if (lines.kind == Kind::failed) {
        const QFont head = designFont(10, QFont::DemiBold);
        const QFont body = failedMessageFont();
        const qreal blockHeight = failedMessageHeight(lines.second, cell.width());
        const qreal h1 = lineHeight(head);
        const qreal top = cell.center().y() - (h1 + 1 + blockHeight) / 2;
        drawText(p, texts, QRectF(cell.left(), top, cell.width(), h1), lines.first, head, DSColor::danger(), right);
        p.setPen(DSColor::danger());
        texts.drawWrapped(p, QRectF(cell.left(), top + h1 + 1, cell.width(), blockHeight), lines.second, body,
                          kFailureLines, 0, right);
        return;
    }
    QFont first = designFont(12, QFont::DemiBold);
    QColor firstColor = DSColor::ink();
    QColor secondColor = DSColor::inkMuted();
    switch (lines.kind) {
    case Kind::tooShort:
        first = designFont(11, QFont::DemiBold);
        firstColor = DSColor::danger();
        break;
    case Kind::done:
        firstColor = DSColor::successDeep();
        break;
    case Kind::insufficient:
        firstColor = DSColor::danger();
        secondColor = DSColor::danger();
        break;
    case Kind::checking:
        firstColor = DSColor::warningDeep();
        break;
    case Kind::unverified:
        firstColor = DSColor::danger();
        secondColor = DSColor::danger();
        break;
    default:
        break;
    }
    const QFont second = designFont(10);
    const auto [a, b] = twoLines(cell, first, second, 1);
    // The submitting kind has an empty first line, and its spinner takes that place. Its centre
    // lies 7 pixels in from the right edge with a radius of 6, so it lines up with the
    // right-aligned text below.
    if (lines.kind == Kind::submitting)
        drawSpinner(p, QPointF(a.right() - 7, a.center().y()), 6, DSColor::inkMuted());
    else
        drawText(p, texts, a, lines.first, first, firstColor, right);
    drawText(p, texts, b, lines.second, second, secondColor, right);
}

} // namespace

LaunchRowDelegate::LaunchRowDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

// Paints the cell completely by itself and never calls the base class, so the style adds no text,
// selection or focus mark. The row comes from rowAt and not from data(), which spares a QVariant
// per value. A foreign model or a position outside the list leaves the cell unpainted.
void LaunchRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const LaunchRowsModel *>(index.model());
    const VideoLaunchStore::Row *row = model ? model->rowAt(index.row()) : nullptr;
    if (!row)
        return;
    WidgetPaint::PainterStateGuard guard(*painter);
    painter->setRenderHint(QPainter::TextAntialiasing);
    const QColor fill = LaunchRowsModel::rowFill(*row);
    if (fill.isValid())
        painter->fillRect(option.rect, fill);
    // Every row but the last has a rule under it. QRect::bottom() is the last pixel inside the
    // rectangle, so the rule stays within its own row, and the pieces painted cell by cell join
    // into one line.
    if (index.row() + 1 < model->rowCount()) {
        painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1),
                          DSColor::faintRule());
    }
    const QRectF cell = contentRect(option.rect, index.column());
    switch (index.column()) {
    case LaunchRowsModel::IncludeColumn:
        paintInclude(*painter, cell, index);
        break;
    case LaunchRowsModel::AccountColumn:
        paintAccount(*painter, m_texts, cell, *row);
        break;
    case LaunchRowsModel::CopyColumn:
        paintCopy(*painter, m_texts, cell, *row);
        break;
    case LaunchRowsModel::AvatarColumn:
        paintAvatar(*painter, m_texts, cell, *row);
        break;
    case LaunchRowsModel::RefColumn:
        paintReference(*painter, m_texts, cell, *row);
        break;
    case LaunchRowsModel::EstimateColumn:
        paintEstimate(*painter, m_texts, cell, *row);
        break;
    default:
        break;
    }
}

QSize LaunchRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const LaunchRowsModel *>(index.model());
    const VideoLaunchStore::Row *row = model ? model->rowAt(index.row()) : nullptr;
    int height = baseRowHeight;
    // Only the estimate cell of a failed row can ask for more than the base height, because the
    // other cells hold at most two single lines.
    if (row && index.column() == LaunchRowsModel::EstimateColumn && row->submit.isFailed())
        height = failedRowHeight(row->submit.message(), option.rect.width());
    return QSize(option.rect.width(), height);
}

int LaunchRowDelegate::failedRowHeight(const QString &message, int estimateColumnWidth)
{
    // The failure message wraps onto as many lines as it needs, up to
    // kFailureLines.
    const qreal width = std::max<qreal>(estimateColumnWidth - kHPadding, 40);
    const qreal block = failedMessageHeight(message, width);
    // Adds the 24 of vertical inset, the head line, the 1 pixel gap and the message block, as
    // paintEstimate stacks them. With a head of 14 and a block of 48.5 that is 87.5, rounded up to
    // 88 so the last line is not cut; baseRowHeight wins if it is larger.
    return std::max(baseRowHeight, int(std::ceil(24 + lineHeight(designFont(10, QFont::DemiBold)) + 1 + block)));
}

LaunchTable::LaunchTable(LaunchRowsModel *model, QWidget *parent)
    : QTableView(parent)
    , m_rows(model)
{
    setObjectName(QStringLiteral("video.rows"));
    // The model has to be set before the header calls below, since the copy column's resize mode
    // needs an existing section. It also connects the view's own slots first, so they run ahead of
    // the refit slots connected at the end.
    setModel(model);
    // The view does not take ownership of a delegate; the parent given here is what deletes it.
    setItemDelegate(new LaunchRowDelegate(this));
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setAccessibleName(QStringLiteral("发起行"));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The table never scrolls by itself: its height is fixed to the sum of its rows and its
    // minimum width fits the narrowest columns.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Lowers the style's minimum section size, which could otherwise raise a height or width set
    // by this class and break the sums kept here. The horizontal header gets the same below.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(LaunchRowDelegate::baseRowHeight);
    // Heights are the table's own (fitRows), never measured by the header.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Must follow the call above, which sets every section to Fixed. The copy column then takes
    // whatever width the others leave.
    horizontalHeader()->setSectionResizeMode(LaunchRowsModel::CopyColumn, QHeaderView::Stretch);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyWidths();

    auto refit = [this]() { fitHeight(); };
    connect(model, &QAbstractItemModel::modelReset, this, refit);
    connect(model, &QAbstractItemModel::rowsInserted, this, refit);
    connect(model, &QAbstractItemModel::rowsRemoved, this, refit);
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                // A data change keeps the row count, so only the named rows are measured again. A
                // row that starts or stops being failed changes its height here.
                fitRows(topLeft.row(), bottomRight.row());
            });
    fitHeight();
}

void LaunchTable::setColumnWidths(const LaunchColumnWidths &widths)
{
    if (m_widths == widths)
        return;
    m_widths = widths;
    applyWidths();
}

int LaunchTable::minimumColumnsWidth() const
{
    // The narrowest columns: the fitted widths follow the width offered, so
    // they must not hold the table (and the window) at its current width.
    // The copy column's least width includes the room kept free after it.
    const LaunchColumnWidths narrow = fitColumnWidths(0);
    // With the narrowest widths this is 16 + 22 + 10 + 140 + 10 + 120 + 10 + 135 + 10 + 180 + 10 +
    // 92 + 16 = 771, which is the 739 of fitColumnWidths plus the two side paddings.
    return int(std::ceil(kHPadding + narrow.check + kGap + narrow.account + kGap + narrow.copyMin + kGap
                         + narrow.avatar + kGap + narrow.ref + kGap + narrow.est + kHPadding));
}

void LaunchTable::applyWidths()
{
    QHeaderView *header = horizontalHeader();
    // Each section is its content width plus the margins that contentRect takes off again. At full
    // widths the five sections are 48, 200, 185, 245 and 128, together 806; the copy column is not
    // set because it stretches, and gets 294 in a viewport of 1100.
    header->resizeSection(LaunchRowsModel::IncludeColumn, int(std::round(kHPadding + m_widths.check + kGap)));
    header->resizeSection(LaunchRowsModel::AccountColumn, int(std::round(m_widths.account + kGap)));
    header->resizeSection(LaunchRowsModel::AvatarColumn, int(std::round(m_widths.avatar + kGap)));
    header->resizeSection(LaunchRowsModel::RefColumn, int(std::round(m_widths.ref + kGap)));
    header->resizeSection(LaunchRowsModel::EstimateColumn, int(std::round(m_widths.est + kHPadding)));
    setMinimumWidth(minimumColumnsWidth());
    updateGeometry();
    // A new estimate width wraps failure messages differently, so the row heights have to be
    // worked out again after the sections are resized.
    fitHeight();
}

void LaunchTable::fitHeight()
{
    // The heights the rows have now (after a reset, the header's default),
    // then each measured: only those that differ are set.
    const int count = model()->rowCount();
    // The list is sized to the row count before fitRows runs. fitRows calls back here when the
    // sizes differ, so this order is what keeps the two from calling each other endlessly.
    m_heights.resize(count);
    m_total = 0;
    for (int row = 0; row < count; ++row) {
        m_heights[row] = rowHeight(row);
        m_total += m_heights.at(row);
    }
    // For an empty model the range is 0 to -1: the loop in fitRows does nothing and the table's
    // height is fixed at 0.
    fitRows(0, count - 1);
}

int LaunchTable::measuredHeight(int row)
{
    const VideoLaunchStore::Row *shown = m_rows->rowAt(row);
    if (!shown || !shown->submit.isFailed())
        return LaunchRowDelegate::baseRowHeight;
    const int width = columnWidth(LaunchRowsModel::EstimateColumn);
    // The cached heights hold for a single column width, so a different width discards them all.
    // Within one width, rows that failed with the same message are measured once.
    if (width != m_messageWidth) {
        m_messageHeights.clear();
        m_messageWidth = width;
    }
    const QString &message = shown->submit.message();
    if (const auto known = m_messageHeights.constFind(message); known != m_messageHeights.constEnd())
        return *known;
    const int height = LaunchRowDelegate::failedRowHeight(message, width);
    m_messageHeights.insert(message, height);
    return height;
}

void LaunchTable::fitRows(int first, int last)
{
    // A signal can arrive when the recorded heights do not match the row count. Starting over from
    // the header is then the only way to keep m_total right.
    if (m_heights.size() != model()->rowCount()) {
        fitHeight();
        return;
    }
    first = std::max(first, 0);
    last = std::min(last, int(m_heights.size()) - 1);
    for (int row = first; row <= last; ++row) {
        const int height = measuredHeight(row);
        if (height == m_heights.at(row))
            continue;
        // The total is adjusted by the difference and not summed again: a row going from 60 to 88
        // turns 300 into 328. This holds only while every height change goes through here or
        // fitHeight.
        m_total += height - m_heights.at(row);
        m_heights[row] = height;
        setRowHeight(row, height);
    }
    // The limits are tested as well as the height, because a table that merely happens to have the
    // right height is not yet pinned to it. Skipping the call when all three agree avoids needless
    // layout work in the parent.
    if (height() != m_total || minimumHeight() != m_total || maximumHeight() != m_total)
        setFixedHeight(m_total);
}

QSize LaunchTable::sizeHint() const
{
    // The height is the one fitRows has fixed, and the width is the minimum; the Expanding policy
    // lets the layout give the table more.
    return QSize(minimumColumnsWidth(), height());
}

QSize LaunchTable::minimumSizeHint() const
{
    return QSize(minimumColumnsWidth(), height());
}

// Replaces the view's own handler without calling it. It is connected by setModel, ahead of the
// constructor's slot, so the positions read here are those from before fitRows adjusts the
// heights.
void LaunchTable::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &)
{
    // No cell has an editor: what the item view does besides repainting is
    // telling assistive technology.
    if (topLeft.isValid() && bottomRight.isValid() && isVisible()) {
        // The update spans the whole viewport width whatever columns are named, because the
        // highlight outline runs across the full row and has to be redrawn with it.
        const int top = rowViewportPosition(topLeft.row());
        const int bottom = rowViewportPosition(bottomRight.row()) + rowHeight(bottomRight.row());
        viewport()->update(QRect(0, top, viewport()->width(), bottom - top));
    }
#if QT_CONFIG(accessibility)
    // Building and sending the event is worthwhile only while an assistive client is listening. It
    // names the changed cell range, so the client need not read the whole table again.
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
        event.setFirstRow(topLeft.row());
        event.setFirstColumn(topLeft.column());
        event.setLastRow(bottomRight.row());
        event.setLastColumn(bottomRight.column());
        QAccessible::updateAccessibility(&event);
    }
#endif
}

void LaunchTable::paintEvent(QPaintEvent *event)
{
    // The cells are painted first, since their fills would otherwise cover the outline drawn
    // below.
    QTableView::paintEvent(event);
    const int count = model()->rowCount();
    if (count == 0)
        return;
    // Only the rows the repaint reaches.
    const QRect area = event->rect();
    // rowAt gives -1 where there is no row. For an area starting below the top this means it lies
    // under the last row and has no outline to draw; for the bottom edge it means the area reaches
    // past the rows, so the last row ends the loop.
    int first = rowAt(area.top());
    if (first < 0 && area.top() > 0)
        return;
    first = std::max(first, 0);
    int last = rowAt(area.bottom());
    if (last < 0)
        last = count - 1;
    QPainter painter(viewport());
    for (int row = first; row <= last; ++row) {
        if (!model()->index(row, 0).data(LaunchRowsModel::HighlightRole).toBool())
            continue;
        // Inset by 4 pixels on each side, hence the 8 taken off the width. The 2 pixel stroke runs
        // along the row's top and bottom edges.
        const QRectF rect(4, rowViewportPosition(row), viewport()->width() - 8, rowHeight(row));
        WidgetPaint::strokeRoundedRect(painter, rect, 8, DSColor::brand(), 2);
    }
}

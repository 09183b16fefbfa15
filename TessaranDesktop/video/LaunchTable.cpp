#include "video/LaunchTable.h"

#include "client/AvatarTileGradient.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/WidgetPaint.h"
#include "video/LaunchRowsModel.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace {

constexpr int kHPadding = 16;
constexpr int kGap = 10;
constexpr int kCopyTrailingFree = 14;

// The cell's content rectangle inside its column section.
QRectF contentRect(const QRect &section, int column)
{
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

void drawText(QPainter &p, const QRectF &rect, const QString &text, const QFont &font, const QColor &color,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    p.setFont(font);
    p.setPen(color);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    p.drawText(rect, int(align) | Qt::TextSingleLine, shown);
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
    const qreal top = cell.center().y() - (h1 + spacing + h2) / 2;
    return {QRectF(cell.left(), top, cell.width(), h1), QRectF(cell.left(), top + h1 + spacing, cell.width(), h2)};
}

void drawSpinner(QPainter &p, const QPointF &centre, qreal radius, const QColor &color)
{
    WidgetPaint::PainterStateGuard guard(p);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal opacity = p.opacity();
    p.setPen(QPen(color, radius / 3.5, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 8; ++i) {
        // The arms fade from the newest to the oldest.
        p.setOpacity(opacity * DSColor::Opacity::cellSpinnerArm(i));
        const qreal angle = i * M_PI / 4;
        const QPointF dir(std::cos(angle), std::sin(angle));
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
    path.moveTo(box.left() + box.width() * 0.27, box.top() + box.height() * 0.52);
    path.lineTo(box.left() + box.width() * 0.44, box.top() + box.height() * 0.68);
    path.lineTo(box.left() + box.width() * 0.74, box.top() + box.height() * 0.34);
    p.drawPath(path);
}

void paintInclude(QPainter &p, const QRectF &cell, const QModelIndex &index)
{
    const bool included = index.data(LaunchRowsModel::IncludedRole).toBool();
    const bool enabled = index.data(LaunchRowsModel::IncludeEnabledRole).toBool();
    const QRectF box(cell.left(), cell.center().y() - 7.5, 15, 15);
    if (included)
        drawCheckBox(p, box, DSColor::brand(), DSColor::brand(), true);
    else if (enabled)
        drawCheckBox(p, box, DSColor::white(), DSColor::brand(), false);
    else
        drawCheckBox(p, box, DSColor::hairline(), DSColor::inkFaint(), false);
}

void paintAccount(QPainter &p, const QRectF &cell, const VideoLaunchStore::Row &row)
{
    const QRectF circle(cell.left(), cell.center().y() - 13.5, 27, 27);
    {
        WidgetPaint::PainterStateGuard guard(p);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(DSColor::brandSoft());
        p.drawEllipse(circle);
    }
    const QString initial = row.accountName.isEmpty() ? QString() : QString(row.accountName.at(0));
    p.setFont(designFont(11, QFont::Bold));
    p.setPen(DSColor::brandDeep());
    p.drawText(circle, Qt::AlignCenter, initial);
    const QRectF name(circle.right() + 9, cell.top(), cell.right() - circle.right() - 9, cell.height());
    drawText(p, name, row.accountName, designFont(12.5, QFont::DemiBold), DSColor::ink());
}

void paintCopy(QPainter &p, const QRectF &cell, const VideoLaunchStore::Row &row)
{
    const QFont main = designFont(12);
    const QFont info = designFont(10.5);
    const auto [first, second] = twoLines(cell, main, info, 2);
    QString text = row.title.isEmpty() ? row.text : row.title;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    drawText(p, first, text, main, DSColor::ink());
    drawText(p, second,
             QString::number(row.chars) + QStringLiteral(" 字 · ") + QString::number(row.seconds)
                 + QStringLiteral(" 秒 · 预计 ") + QString::number(row.segments) + QStringLiteral(" 段"),
             info, DSColor::inkMuted());
}

void paintAvatar(QPainter &p, const QRectF &cell, const VideoLaunchStore::Row &row)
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
    const bool unset = row.avatarLabel == QStringLiteral("未设默认");
    const QFont label = designFont(11.5, unset ? QFont::DemiBold : QFont::Normal);
    const QFont hint = designFont(10);
    const auto [first, second] = twoLines(text, label, hint, 1);
    drawText(p, first, row.avatarLabel, label, unset ? DSColor::warning() : DSColor::ink());
    drawText(p, second, QStringLiteral("点开可换 / 现场新增"), hint, DSColor::brand());
}

void paintMarkedThumb(QPainter &p, const QRectF &thumb, const QColor &fill, const QColor &border, const QString &mark)
{
    WidgetPaint::paintCard(p, thumb, 5, fill, border, 1.5);
    p.setFont(designFont(10, QFont::Bold));
    p.setPen(border);
    p.drawText(thumb, Qt::AlignCenter, mark);
}

void paintReference(QPainter &p, const QRectF &cell, const VideoLaunchStore::Row &row)
{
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
        subtitle = row.refState.text();
        subtitleColor = DSColor::danger();
        break;
    }
    const QRectF text(thumb.right() + 8, cell.top(), cell.right() - thumb.right() - 8, cell.height());
    const QFont titleFont = designFont(11.5, titleWeight);
    const QFont subtitleFont = designFont(10);
    const auto [first, second] = twoLines(text, titleFont, subtitleFont, 1);
    drawText(p, first, title, titleFont, titleColor);
    QString sub = subtitle;
    sub.replace(QLatin1Char('\n'), QLatin1Char(' '));
    drawText(p, second, sub, subtitleFont, subtitleColor);
}

QFont failedMessageFont()
{
    return designFont(11.5, QFont::DemiBold);
}

void paintEstimate(QPainter &p, const QRectF &cell, const VideoLaunchStore::Row &row)
{
    const LaunchEstimateLines lines = rowEstimateLines(row);
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    using Kind = LaunchEstimateLines::Kind;
    if (lines.kind == Kind::failed) {
        const QFont head = designFont(10, QFont::DemiBold);
        const QFont body = failedMessageFont();
        const QRectF bound = QFontMetricsF(body).boundingRect(QRectF(0, 0, cell.width(), 10000),
                                                              int(Qt::AlignRight | Qt::TextWordWrap), lines.second);
        const qreal h1 = lineHeight(head);
        const qreal top = cell.center().y() - (h1 + 1 + bound.height()) / 2;
        drawText(p, QRectF(cell.left(), top, cell.width(), h1), lines.first, head, DSColor::danger(), right);
        p.setFont(body);
        p.setPen(DSColor::danger());
        p.drawText(QRectF(cell.left(), top + h1 + 1, cell.width(), bound.height()),
                   int(Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap), lines.second);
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
    if (lines.kind == Kind::submitting)
        drawSpinner(p, QPointF(a.right() - 7, a.center().y()), 6, DSColor::inkMuted());
    else
        drawText(p, a, lines.first, first, firstColor, right);
    drawText(p, b, lines.second, second, secondColor, right);
}

} // namespace

LaunchRowDelegate::LaunchRowDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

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
        paintAccount(*painter, cell, *row);
        break;
    case LaunchRowsModel::CopyColumn:
        paintCopy(*painter, cell, *row);
        break;
    case LaunchRowsModel::AvatarColumn:
        paintAvatar(*painter, cell, *row);
        break;
    case LaunchRowsModel::RefColumn:
        paintReference(*painter, cell, *row);
        break;
    case LaunchRowsModel::EstimateColumn:
        paintEstimate(*painter, cell, *row);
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
    if (row && index.column() == LaunchRowsModel::EstimateColumn && row->submit.isFailed()) {
        // The failure message wraps onto as many lines as it needs.
        const qreal width = std::max<qreal>(option.rect.width() - kHPadding, 40);
        const QRectF bound = QFontMetricsF(failedMessageFont())
                                 .boundingRect(QRectF(0, 0, width, 10000), int(Qt::TextWordWrap),
                                               row->submit.message());
        height = std::max(height, int(std::ceil(24 + lineHeight(designFont(10, QFont::DemiBold)) + 1 + bound.height())));
    }
    return QSize(option.rect.width(), height);
}

LaunchTable::LaunchTable(LaunchRowsModel *model, QWidget *parent)
    : QTableView(parent)
    , m_rows(model)
{
    setObjectName(QStringLiteral("video.rows"));
    setModel(model);
    setItemDelegate(new LaunchRowDelegate(this));
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setAccessibleName(QStringLiteral("发起行"));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(LaunchRowDelegate::baseRowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(LaunchRowsModel::CopyColumn, QHeaderView::Stretch);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyWidths();

    auto refit = [this]() { fitHeight(); };
    connect(model, &QAbstractItemModel::modelReset, this, refit);
    connect(model, &QAbstractItemModel::dataChanged, this, refit);
    connect(model, &QAbstractItemModel::rowsInserted, this, refit);
    connect(model, &QAbstractItemModel::rowsRemoved, this, refit);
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
    return int(std::ceil(kHPadding + narrow.check + kGap + narrow.account + kGap + narrow.copyMin + kGap
                         + narrow.avatar + kGap + narrow.ref + kGap + narrow.est + kHPadding));
}

void LaunchTable::applyWidths()
{
    QHeaderView *header = horizontalHeader();
    header->resizeSection(LaunchRowsModel::IncludeColumn, int(std::round(kHPadding + m_widths.check + kGap)));
    header->resizeSection(LaunchRowsModel::AccountColumn, int(std::round(m_widths.account + kGap)));
    header->resizeSection(LaunchRowsModel::AvatarColumn, int(std::round(m_widths.avatar + kGap)));
    header->resizeSection(LaunchRowsModel::RefColumn, int(std::round(m_widths.ref + kGap)));
    header->resizeSection(LaunchRowsModel::EstimateColumn, int(std::round(m_widths.est + kHPadding)));
    setMinimumWidth(minimumColumnsWidth());
    updateGeometry();
    fitHeight();
}

void LaunchTable::fitHeight()
{
    resizeRowsToContents();
    int total = 0;
    for (int row = 0; row < model()->rowCount(); ++row)
        total += rowHeight(row);
    setFixedHeight(total);
    viewport()->update();
}

QSize LaunchTable::sizeHint() const
{
    return QSize(minimumColumnsWidth(), height());
}

QSize LaunchTable::minimumSizeHint() const
{
    return QSize(minimumColumnsWidth(), height());
}

void LaunchTable::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    QPainter painter(viewport());
    for (int row = 0; row < model()->rowCount(); ++row) {
        if (!model()->index(row, 0).data(LaunchRowsModel::HighlightRole).toBool())
            continue;
        const QRectF rect(4, rowViewportPosition(row), viewport()->width() - 8, rowHeight(row));
        WidgetPaint::strokeRoundedRect(painter, rect, 8, DSColor::brand(), 2);
    }
}

void LaunchTable::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    fitHeight();
}

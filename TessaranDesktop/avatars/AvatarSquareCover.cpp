/*
 * Builds a square cover out of child widgets: picture cells or one message, with the upload veil
 * and the badge pill stacked on top. rebuild creates the children for the current render,
 * placeCells lays them out, refreshLayers recreates the veil and pill, and refreshTexts updates
 * the accessibility strings. Picture loads report back through onCellState, which records a
 * success or passes a failure to cellFailed for a retry or the final failed view. The loaded,
 * failed and retried sets are keyed by cell index and outlive a rebuild.
 */
#include "avatars/AvatarSquareCover.h"

#include "avatars/AvatarPaint.h"
#include "client/AvatarTileGradient.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/ActivityIndicator.h"
#include "ui/Buttons.h"
#include "ui/CapsuleLabel.h"
#include "ui/RoundedBox.h"
#include "ui/ThumbImage.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// Shared by the painted backdrop and the clip mask, whose corners have to coincide.
constexpr qreal kRadius = 9;
constexpr qreal kLeftShare = 0.55;

QColor backdropColor()
{
    return DSColor::control();
}

// The avatar's gradient: where a picture is still loading (then with the
// activity indicator in its middle), and every cell of the scripted tour.
class GradientCell final : public QWidget
{
public:
    GradientCell(quint64 seed, bool loading, QWidget *parent)
        : QWidget(parent)
        , m_seed(seed)
    {
        // Lets clicks fall through to whatever lies beneath, so the placeholder does not swallow
        // them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (loading)
            addCentredIndicator(this);
    }

    // Static, since the upload veil, which is no GradientCell, uses it as well.
    static void addCentredIndicator(QWidget *host)
    {
        auto *layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ActivityIndicator(16, host), 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), avatarTileGradient(m_seed));
    }

private:
    quint64 m_seed;
};

// The centred message column: an optional spinner and one line of text.
QWidget *messageColumn(const QString &line, bool spinner, QWidget *parent, QWidget *extra = nullptr)
{
    auto *column = new QWidget(parent);
    // The attribute also cuts off child widgets, so it has to stay off when extra is a button that
    // must be clickable.
    column->setAttribute(Qt::WA_TransparentForMouseEvents, extra == nullptr);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(7);
    // Together with the stretch at the end, this keeps the group vertically centred at any height.
    layout->addStretch(1);
    if (spinner)
        layout->addWidget(new ActivityIndicator(16, column), 0, Qt::AlignHCenter);
    QLabel *text = makeWrappedLabel(line, 10.5, QFont::Normal, DSColor::inkMuted(), column);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    // Adding extra to the layout makes column its parent, so a button created without a parent is
    // owned from here on.
    if (extra)
        layout->addWidget(extra, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return column;
}

QWidget *failedCell(QWidget *parent)
{
    auto *cell = new RoundedBox(backdropColor(), 0, parent);
    auto *layout = new QVBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(messageColumn(QStringLiteral("图没加载出来"), false, cell));
    cell->setObjectName(QStringLiteral("avatar.triview.failed"));
    return cell;
}

} // namespace

AvatarCoverRender avatarFallbackCover(const QString &first, const QString &second, bool notReady)
{
    if (!first.isEmpty())
        return AvatarCoverRender::wholeFit(first);
    if (!second.isEmpty())
        return AvatarCoverRender::wholeFit(second);
    return notReady ? AvatarCoverRender::emptySets() : AvatarCoverRender::noPreview();
}

AvatarSquareCover::AvatarSquareCover(AvatarCoverRender render, bool uploading, quint64 seed,
                                     std::optional<QString> badge, std::optional<QString> uploadFirstId,
                                     bool scriptedMode, QWidget *parent)
    : QWidget(parent)
    , m_render(std::move(render))
    , m_uploading(uploading)
    , m_seed(seed)
    , m_badge(std::move(badge))
    , m_uploadFirstId(std::move(uploadFirstId))
    , m_scriptedMode(scriptedMode)
{
    setObjectName(QStringLiteral("avatar.triview"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    rebuild();
}

AvatarSquareCover::~AvatarSquareCover() = default;

void AvatarSquareCover::setRender(const AvatarCoverRender &render)
{
    // An equal render leaves the cells alone; a rebuild would throw away their loaders.
    if (render == m_render)
        return;
    m_render = render;
    rebuild();
}

void AvatarSquareCover::setUploading(bool uploading)
{
    if (uploading == m_uploading)
        return;
    m_uploading = uploading;
    refreshLayers();
    // The upload state comes first in valueText, so the strings change with it. setBadge needs no
    // such call, as the badge is not part of them.
    refreshTexts();
}

void AvatarSquareCover::setBadge(const std::optional<QString> &badge)
{
    if (badge == m_badge)
        return;
    m_badge = badge;
    refreshLayers();
}

void AvatarSquareCover::refreshLayers()
{
    discardWidget(m_veil);
    // Cleared at once because placeCells and the code below take a non-null pointer for a live
    // widget.
    m_veil = nullptr;
    discardWidget(m_badgePill);
    m_badgePill = nullptr;
    if (m_uploading) {
        m_veil = new RoundedBox(DSColor::scrim(), 0, this);
        GradientCell::addCentredIndicator(m_veil);
        m_veil->setObjectName(QStringLiteral("avatar.triview.veil"));
    }
    if (m_badge) {
        const QString text = *m_badge;
        const QFont font = designFont(9.5, QFont::Bold);
        CapsuleLabel *pill = makeCapsuleLabel(text, font, DSColor::brandDeep(), DSColor::brandSoft(), 7, 0, this);
        const QSizeF size = WidgetPaint::chipSize(text, font, 7, QFontMetricsF(font).height() + 3);
        // toSize rounds to the nearest pixel and can fall short of the text: a width of 31.4
        // becomes 31, and the extra pixel makes it 32.
        pill->setFixedSize(size.toSize() + QSize(1, 0));
        pill->setObjectName(QStringLiteral("avatar.triview.badge"));
        pill->setAccessibleDescription(text);
        pill->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_badgePill = pill;
    }
    // The new veil and pill have no geometry yet, so they are placed before being shown.
    placeCells();
    if (m_veil) {
        m_veil->raise();
        m_veil->show();
    }
    if (m_badgePill) {
        // Raised after the veil, which keeps the badge readable during an upload.
        m_badgePill->raise();
        m_badgePill->show();
    }
}

void AvatarSquareCover::rebuild()
{
    for (const Cell &cell : std::as_const(m_cells))
        discardWidget(cell.widget);
    m_cells.clear();
    discardWidget(m_message);
    m_message = nullptr;
    // The button is a child of the message just discarded, so only the pointer needs clearing.
    m_uploadFirst = nullptr;

    using Kind = AvatarCoverRender::Kind;
    switch (m_render.kind) {
    case Kind::triptych:
    case Kind::wholeFit: {
        // A triptych gets at most three cells, and fewer if it has fewer addresses.
        const int count = m_render.kind == Kind::wholeFit ? 1 : qMin<int>(3, int(m_render.urls.size()));
        for (int i = 0; i < count; ++i) {
            Cell cell;
            cell.url = m_render.urls.value(i);
            // Tested first, so the scripted mode creates no loader whatever the address or the
            // recorded failures.
            if (m_scriptedMode) {
                cell.widget = new GradientCell(m_seed, false, this);
            } else if (m_failed.contains(i) || !ThumbImage::resolveURL(cell.url, false)) {
                // A cell without a loader can send no state change, so it is recorded as failed
                // right here and skips the retry. An index that failed earlier gets the failed
                // view again.
                m_failed.insert(i);
                cell.widget = failedCell(this);
            } else {
                cell.thumb = new ThumbImage(cell.url, ThumbImage::ContentMode::Fit, new GradientCell(m_seed, true, nullptr),
                                            false, this);
                cell.widget = cell.thumb;
                // i is also the cell's position in m_cells, since one cell is appended per pass.
                connect(cell.thumb, &ThumbImage::stateChanged, this, [this, i] { onCellState(i); });
            }
            m_cells.append(cell);
        }
        break;
    }
    case Kind::processing:
        m_message = messageColumn(QStringLiteral("素材处理中"), true, this);
        break;
    case Kind::noPreview:
        m_message = messageColumn(QStringLiteral("暂无预览图"), false, this);
        break;
    case Kind::emptySets: {
        LabelButton *button = nullptr;
        if (m_uploadFirstId) {
            button = Buttons::make(QStringLiteral("上传第一套"), Buttons::primary({10.5, QFont::Bold, 13, 0, 7}),
                                   *m_uploadFirstId, nullptr);
            button->setFixedHeight(24);
            connect(button, &QAbstractButton::clicked, this, &AvatarSquareCover::uploadFirstRequested);
        }
        m_message = messageColumn(QStringLiteral("还没有素材套"), false, this, button);
        m_message->layout()->setContentsMargins(8, 0, 8, 0);
        static_cast<QVBoxLayout *>(m_message->layout())->setSpacing(8);
        m_uploadFirst = button;
        break;
    }
    }
    // Cells already settled keep their standing.
    for (int i = 0; i < m_cells.size(); ++i) {
        // The signal is connected after construction, so a picture already Loaded by then would go
        // unnoticed without this check.
        if (m_cells[i].thumb && m_cells[i].thumb->state() == ThumbImage::State::Loaded)
            m_loaded.insert(i);
    }
    placeCells();
    for (const Cell &cell : std::as_const(m_cells))
        cell.widget->show();
    if (m_message)
        m_message->show();
    // New children start on top of their siblings, so the veil and badge are rebuilt after the
    // cells to cover them.
    refreshLayers();
    refreshTexts();
    update();
}

QRect AvatarSquareCover::square() const
{
    // The shorter side decides and the rest is split evenly: 200 by 160 gives a square of 160 at x
    // 20, y 0.
    const int side = qMin(width(), height());
    return QRect((width() - side) / 2, (height() - side) / 2, side, side);
}

void AvatarSquareCover::placeCells()
{
    const QRect box = square();
    if (m_cells.size() == 1) {
        m_cells[0].widget->setGeometry(box);
    } else if (!m_cells.isEmpty()) {
        // The first cell takes the full height on the left, the other two share the right column.
        // The right width and the lower height are remainders, so rounding leaves no gap: a side
        // of 161 gives widths 89 and 72 and heights 80 and 81.
        const int left = qRound(box.width() * kLeftShare);
        const int right = box.width() - left;
        const int top = box.height() / 2;
        m_cells[0].widget->setGeometry(box.x(), box.y(), left, box.height());
        if (m_cells.size() > 1)
            m_cells[1].widget->setGeometry(box.x() + left, box.y(), right, top);
        if (m_cells.size() > 2)
            m_cells[2].widget->setGeometry(box.x() + left, box.y() + top, right, box.height() - top);
    }
    if (m_message)
        m_message->setGeometry(box);
    if (m_veil)
        m_veil->setGeometry(box);
    if (m_badgePill)
        m_badgePill->move(box.x() + 6, box.y() + 6);
    // The painted round backdrop lies under the cells, so their square corners need a mask to be
    // cut. A top-level window is skipped, as the mask would reshape the window itself.
    if (!isWindow() && !box.isEmpty()) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(box), kRadius, kRadius);
        setMask(QRegion(clip.toFillPolygon().toPolygon()));
    }
}

void AvatarSquareCover::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCells();
}

void AvatarSquareCover::paintEvent(QPaintEvent *)
{
    // Straight, as the tile around it (AvatarTileView::paintEvent).
    QPainter painter(this);
    WidgetPaint::fillRoundedRectDirect(painter, QRectF(square()), kRadius, backdropColor());
}

void AvatarSquareCover::onCellState(int index)
{
    // A cell that has switched to the failed view has no thumb, and a signal may name an index
    // that is not in the list.
    if (index >= m_cells.size() || !m_cells[index].thumb)
        return;
    switch (m_cells[index].thumb->state()) {
    case ThumbImage::State::Loaded:
        m_loaded.insert(index);
        refreshTexts();
        break;
    case ThumbImage::State::Failed:
        cellFailed(index);
        break;
    default:
        break;
    }
}

void AvatarSquareCover::cellFailed(int index)
{
    // The first failure of an index starts a reload round below; its second ends here. If cell 1
    // fails, all loaders reload; if it fails again, it alone gets the failed view. A later first
    // failure of cell 2 starts another round, for the cells that still have a loader.
    if (m_retried.contains(index)) {
        m_failed.insert(index);
        Cell &cell = m_cells[index];
        // The loader stays (its identity moves with the others) but the
        // failed view replaces it for good.
        QWidget *failed = failedCell(this);
        // Takes over the old cell's place, as no layout pass follows.
        failed->setGeometry(cell.widget->geometry());
        // Disconnected so that the discarded loader cannot report for this index any more.
        cell.thumb->disconnect(this);
        discardWidget(cell.widget);
        cell.widget = failed;
        // A null thumb is what makes later reload rounds and onCellState pass over this cell.
        cell.thumb = nullptr;
        failed->show();
        // The failed view was created last and so lies on top; veil and badge go back above it, in
        // that order.
        if (m_veil)
            m_veil->raise();
        if (m_badgePill)
            m_badgePill->raise();
        refreshTexts();
        return;
    }
    // Recorded before the reload, so that a repeated failure, however soon it comes, takes the
    // branch above instead of starting another round. Each index is added once, which limits a
    // cover to three rounds and keeps m_retryToken equal to the size of m_retried.
    m_retried.insert(index);
    ++m_retryToken;
    for (const Cell &cell : std::as_const(m_cells)) {
        if (cell.thumb)
            cell.thumb->reload();
    }
    refreshTexts();
}

QString AvatarSquareCover::valueText() const
{
    using Kind = AvatarCoverRender::Kind;
    // The order of the tests sets the priority: an upload hides everything else, and the message
    // covers keep their own text even in the scripted mode.
    if (m_uploading)
        return QStringLiteral("上传中");
    switch (m_render.kind) {
    case Kind::processing:
        return QStringLiteral("素材处理中");
    case Kind::emptySets:
        return QStringLiteral("还没有素材套");
    case Kind::noPreview:
        return QStringLiteral("暂无预览图");
    case Kind::triptych:
    case Kind::wholeFit:
        break;
    }
    if (m_scriptedMode)
        return QStringLiteral("离线占位");
    if (m_render.kind == Kind::triptych) {
        // A reload does not take an index out of m_loaded, so one may be in both sets; the union
        // counts it once. With three addresses, loaded {0} and failed {2} still reads as loading;
        // once cell 1 loads, all three are settled and the one failure decides the text.
        if ((m_loaded | m_failed).size() < m_render.urls.size())
            return QStringLiteral("加载中");
        return m_failed.isEmpty() ? QStringLiteral("已加载") : QStringLiteral("加载失败");
    }
    // Asked before m_loaded, because a picture that loaded once and then failed its reloads is in
    // both sets.
    if (m_failed.contains(0))
        return QStringLiteral("加载失败");
    if (m_loaded.contains(0))
        return QStringLiteral("已加载");
    return QStringLiteral("加载中");
}

void AvatarSquareCover::refreshTexts()
{
    // The strings are stored, not computed on request, so a change to the render, the upload flag,
    // m_loaded or m_failed has to be followed by a call here.
    const QString value = valueText();
    setAccessibleDescription(value);
    setAccessibleName(QStringLiteral("形象 · ") + value);
}

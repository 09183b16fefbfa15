/*
 * Lays out and paints the title row over the launch rows, with a select-all box in its first cell.
 * The constructor builds six cells in column order, and place() spreads them over the current
 * width whenever the widths or the size change. The box holds no selection of its own:
 * showSelection() turns the owner's counts into its look, and a click reaches the owner through
 * selectAllBox().
 */
#include "video/LaunchTableHeader.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PlainLabel.h"
#include "ui/WidgetPaint.h"

#include <QAbstractButton>
#include "ui/KitButton.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

// The select-all box: 15 x 15, brand-filled when any eligible row is ticked,
// with a check when all are and a minus when some are.
class LaunchTableHeader::SelectAllBox final : public KitButton
{
public:
    enum class Mark { none, minus, check };

    explicit SelectAllBox(QWidget *parent)
        : KitButton(parent)
    {
        setObjectName(QStringLiteral("video.selectall"));
        setAccessibleName(QStringLiteral("全选"));
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(15, 15);
    }

    // Sets the look only. The fill and the mark are passed separately, and the box keeps them
    // until the next call, so a click alone changes nothing on screen.
    void setLook(bool filled, Mark mark)
    {
        m_filled = filled;
        m_mark = mark;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The border is faint only when the box is both disabled and unfilled. A filled box keeps
        // its brand border while a submit has it disabled.
        const QColor border = (m_filled || isEnabled()) ? DSColor::brand() : DSColor::inkFaint();
        WidgetPaint::paintCard(painter, box, 4, m_filled ? DSColor::brand() : DSColor::white(), border, 1.5);
        if (m_mark == Mark::none)
            return;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(DSColor::white(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (m_mark == Mark::minus) {
            painter.drawLine(QPointF(box.left() + 4, box.center().y()), QPointF(box.right() - 4, box.center().y()));
            return;
        }
        QPainterPath path;
        path.moveTo(box.left() + box.width() * 0.27, box.top() + box.height() * 0.52);
        path.lineTo(box.left() + box.width() * 0.44, box.top() + box.height() * 0.68);
        path.lineTo(box.left() + box.width() * 0.74, box.top() + box.height() * 0.34);
        painter.drawPath(path);
    }

private:
    bool m_filled = false;
    Mark m_mark = Mark::none;
};

LaunchTableHeader::LaunchTableHeader(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QFont font = designFont(11.5, QFont::DemiBold);

    auto *checkCell = new QWidget(this);
    auto *checkRow = new QHBoxLayout(checkCell);
    checkRow->setContentsMargins(0, 0, 0, 0);
    m_box = new SelectAllBox(checkCell);
    checkRow->addWidget(m_box);
    checkRow->addStretch(1);

    auto cell = [&](const QString &text, Qt::Alignment align) {
        QLabel *label = makePlainLabel(text, font, DSColor::inkMuted(), this);
        label->setAlignment(align | Qt::AlignVCenter);
        return label;
    };
    // The order here is the column order that place() indexes by, so a cell added or moved needs
    // the same change in both arrays there.
    m_cells = {checkCell,
               cell(QStringLiteral("账号"), Qt::AlignLeft),
               cell(QStringLiteral("已确定文案"), Qt::AlignLeft),
               cell(QStringLiteral("形象 · 声音(读默认)"), Qt::AlignLeft),
               cell(QStringLiteral("参考视频 / 参考场景(读默认)"), Qt::AlignLeft),
               cell(QStringLiteral("预估"), Qt::AlignRight)};
    // Must follow the filling of m_cells: rowHeight() measures those cells, and with none it would
    // stop at 15 + 20 = 35.
    setFixedHeight(sizeHint().height());
}

LaunchTableHeader::~LaunchTableHeader() = default;

QAbstractButton *LaunchTableHeader::selectAllBox() const
{
    return m_box;
}

void LaunchTableHeader::showSelection(int eligible, int on, bool submitting)
{
    // With 5 eligible rows, 5 ticked give a check and 2 give a minus. With none eligible, allOn
    // stays false although 0 equals 0, so the box is empty and disabled.
    const bool allOn = eligible > 0 && on == eligible;
    const bool anyOn = on > 0;
    m_box->setEnabled(eligible > 0 && !submitting);
    m_box->setLook(anyOn, allOn ? SelectAllBox::Mark::check : (anyOn ? SelectAllBox::Mark::minus : SelectAllBox::Mark::none));
    QString value;
    if (eligible == 0)
        value = QStringLiteral("无可勾行");
    else if (allOn)
        value = QStringLiteral("全选");
    else if (anyOn)
        value = QStringLiteral("部分选中");
    else
        value = QStringLiteral("未选");
    m_box->setAccessibleDescription(value);
}

void LaunchTableHeader::setWidths(const LaunchColumnWidths &widths)
{
    m_widths = widths;
    place();
}

QSize LaunchTableHeader::sizeHint() const
{
    return QSize(rowWidth(LaunchColumnWidths()), rowHeight());
}

QSize LaunchTableHeader::minimumSizeHint() const
{
    return QSize(rowWidth(fitColumnWidths(0)), rowHeight());
}

void LaunchTableHeader::resizeEvent(QResizeEvent *)
{
    place();
}

void LaunchTableHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), DSColor::surface());
}

int LaunchTableHeader::rowWidth(const LaunchColumnWidths &w)
{
    // Padding and gaps come to 2 * 16 + 5 * 10 = 82 before the columns. The copy column counts at
    // its minimum, since it grows into spare width, and rounding up keeps a fractional sum from
    // losing a pixel.
    return int(std::ceil(2 * kPadding + 5 * kGap + w.check + w.account + w.copyMin + w.avatar + w.ref + w.est));
}

int LaunchTableHeader::rowHeight() const
{
    // The starting 15 is the box's height, so the row never gets lower than the box plus 20.
    int height = 15;
    for (const QWidget *cell : m_cells)
        height = std::max(height, cell->sizeHint().height());
    return height + 20;
}

void LaunchTableHeader::place()
{
    if (m_cells.size() != 6)
        return;
    const qreal trailing = m_widths.avatar + kGap + m_widths.ref + kGap + m_widths.est;
    const qreal copyStart = kPadding + m_widths.check + kGap + m_widths.account + kGap;
    // For example, at width 900 with check 20, account 120, avatar 150, ref 170 and est 80,
    // copyStart is 176 and trailing 420, which leaves 278 for the copy. The last cell then ends at
    // 884, the right padding's edge. In a header too narrow the copy shrinks to 0 and the later
    // cells run past that edge.
    const qreal copyWidth = std::max<qreal>(width() - kPadding - trailing - kGap - copyStart, 0);
    const qreal lefts[6] = {kPadding,
                            kPadding + m_widths.check + kGap,
                            copyStart,
                            copyStart + copyWidth + kGap,
                            copyStart + copyWidth + kGap + m_widths.avatar + kGap,
                            copyStart + copyWidth + kGap + m_widths.avatar + kGap + m_widths.ref + kGap};
    const qreal widths[6] = {m_widths.check, m_widths.account, copyWidth, m_widths.avatar, m_widths.ref,
                             m_widths.est};
    for (int i = 0; i < 6; ++i)
        m_cells.at(i)->setGeometry(QRectF(lefts[i], 0, widths[i], height()).toRect());
}

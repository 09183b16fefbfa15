/*
 * Draws the bill table: a header band above a list whose rows one delegate paints straight from
 * the model's roles. The header labels and the painted cells use the same width and spacing
 * constants, so a change to the columns has to be made in both. The page builds the header first,
 * then the list, and last widens the header's right margin by the width of the list's scroll bar.
 * The delegate computes its fonts and row height once and keeps nothing about single rows.
 */
#include "credits/BillTablePage.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/PlainLabel.h"
#include "ui/WidgetPaint.h"
#include "ui/RoundedBox.h"
#include "ui/ScrollBarPaint.h"
#include "credits/BillLayout.h"
#include "credits/BillListModel.h"
#include "credits/BillStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

using namespace BillLayout;

// Paints month headers and records of BillListModel.
class BillRowDelegate final : public QStyledItemDelegate
{
public:
    explicit BillRowDelegate(QObject *parent)
        : QStyledItemDelegate(parent)
        , m_headerFont(designFont(11, QFont::DemiBold))
        , m_timeFont(designFont(11.5))
        , m_itemFont(designFont(12))
        , m_accountFont(designFont(11))
        , m_orderFont(designFont(10.5))
        , m_tokensFont(designFont(12, QFont::DemiBold))
    {
        // A month header needs 14 above and 6 below its text, a record 9 on both sides. The list
        // assumes one size for all rows, so the taller result serves both: font heights of 14 and
        // 18 give 34 and 36, and rows become 36 high.
        const int header = 14 + QFontMetrics(m_headerFont).height() + 6;
        const int row = 9 + QFontMetrics(m_itemFont).height() + 9;
        m_rowHeight = std::max(header, row);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // Without a usable rectangle in the option, the sheet's width stands in so that the hint
        // is not empty.
        return QSize(option.rect.width() > 0 ? option.rect.width() : sheetWidth, m_rowHeight);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The view paints its rows with one painter, so the font, pen and opacity set below must
        // not reach the next row. The guard also covers the early return for month headers.
        WidgetPaint::PainterStateGuard guard(*painter);
        const QRect r = option.rect;
        const auto kind = BillListModel::RowKind(index.data(BillListModel::RowKindRole).toInt());
        if (kind == BillListModel::RowKind::month) {
            painter->fillRect(r, DSColor::surface());
            painter->setFont(m_headerFont);
            painter->setPen(DSColor::inkMuted());
            const QRect text = r.adjusted(sidePadding, 14, -sidePadding, -6);
            painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                              index.data(BillListModel::ItemTextRole).toString());
            return;
        }
        const QColor color = index.data(BillListModel::RowColorRole).value<QColor>();
        const QRect content = r.adjusted(sidePadding, 9, -sidePadding, -9);
        int x = content.left();
        // The item column takes what the three fixed columns and three gaps leave. With a content
        // width of 700, fixed widths adding up to 400 and a spacing of 12, that is 264; the lower
        // bound of 0 keeps a narrow row from giving a negative width.
        const int itemWidth = std::max(0, content.width() - timeWidth - relationWidth - tokensWidth - 3 * columnSpacing);

        painter->setFont(m_timeFont);
        painter->setPen(DSColor::inkTertiary());
        painter->drawText(QRect(x, content.top(), timeWidth, content.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(BillListModel::TimeTextRole).toString());
        x += timeWidth + columnSpacing;

        painter->setFont(m_itemFont);
        painter->setPen(color);
        const QString item = QFontMetrics(m_itemFont).elidedText(index.data(BillListModel::ItemTextRole).toString(),
                                                                 Qt::ElideRight, itemWidth);
        painter->drawText(QRect(x, content.top(), itemWidth, content.height()), Qt::AlignLeft | Qt::AlignVCenter, item);
        x += itemWidth + columnSpacing;

        // rx moves within the relation column while x waits, so the tokens column starts at the
        // same place whatever is drawn here.
        int rx = x;
        const int relationEnd = x + relationWidth;
        const QString account = index.data(BillListModel::AccountTextRole).toString();
        if (!account.isEmpty()) {
            painter->setFont(m_accountFont);
            painter->setPen(DSColor::inkMuted());
            const QString text = QFontMetrics(m_accountFont).elidedText(account, Qt::ElideRight, relationEnd - rx);
            painter->drawText(QRect(rx, content.top(), relationEnd - rx, content.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, text);
            // Measured on the elided text, since that is what was drawn. In a column 200 wide, an
            // account text of 80 leaves the order number 114; one of 196 puts rx at 202, past the
            // end, and the order number is left out.
            rx += QFontMetrics(m_accountFont).horizontalAdvance(text) + 6;
        }
        const QString orderNo = index.data(BillListModel::OrderNoRole).toString();
        if (!orderNo.isEmpty() && rx < relationEnd) {
            painter->setFont(m_orderFont);
            painter->setPen(DSColor::inkFaint());
            // Eliding in the middle keeps both ends of the number readable.
            const QString text = QFontMetrics(m_orderFont).elidedText(orderNo, Qt::ElideMiddle, relationEnd - rx);
            painter->drawText(QRect(rx, content.top(), relationEnd - rx, content.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        x = relationEnd + columnSpacing;

        painter->setFont(m_tokensFont);
        painter->setPen(color);
        painter->drawText(QRect(x, content.top(), tokensWidth, content.height()), Qt::AlignRight | Qt::AlignVCenter,
                          index.data(BillListModel::TokensTextRole).toString());

        // Set only after the texts are drawn, because the opacity would fade them as well.
        painter->setOpacity(DSColor::Opacity::billRowRule);
        painter->setPen(DSColor::inkFaint());
        painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    }

private:
    QFont m_headerFont;
    QFont m_timeFont;
    QFont m_itemFont;
    QFont m_accountFont;
    QFont m_orderFont;
    QFont m_tokensFont;
    // The constructor replaces this value with the measured height.
    int m_rowHeight = 35;
};


// The table's header band: the surface colour with a hairline along its
// bottom edge.
class HeaderBand final : public RoundedBox
{
public:
    explicit HeaderBand(QWidget *parent)
        : RoundedBox(DSColor::surface(), 0, parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base class fills the band first; drawn earlier, the line would be covered.
        RoundedBox::paintEvent(event);
        QPainter painter(this);
        painter.setOpacity(DSColor::Opacity::billHeaderRule);
        painter.setPen(DSColor::inkFaint());
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }
};

} // namespace

BillTablePage::BillTablePage(BillListModel *model, QWidget *parent)
    : QWidget(parent)
{
    auto *tableLayout = bareColumn(this, 0);
    auto *tableHeader = new HeaderBand(this);
    tableHeader->setObjectName(QStringLiteral("bill.header"));
    tableHeader->setAccessibleDescription(QStringLiteral("时间 · 事项 · 关联 · 词元"));
    auto *headerRow = new QHBoxLayout(tableHeader);
    headerRow->setContentsMargins(sidePadding, 7, sidePadding, 7);
    headerRow->setSpacing(columnSpacing);
    for (const BillColumn column : allBillColumns()) {
        QString title;
        // A width of 0 marks the stretching column: its label gets no fixed width and a stretch of
        // 1, which matches the remainder computed as itemWidth in the delegate.
        int width = 0;
        Qt::Alignment align = Qt::AlignLeft;
        switch (column) {
        case BillColumn::time:
            title = QStringLiteral("时间");
            width = timeWidth;
            break;
        case BillColumn::item:
            title = QStringLiteral("事项");
            break;
        case BillColumn::relation:
            title = QStringLiteral("关联");
            width = relationWidth;
            break;
        case BillColumn::tokens:
            title = QStringLiteral("词元");
            width = tokensWidth;
            align = Qt::AlignRight;
            break;
        }
        auto *label = makeLabel(title, 11, QFont::DemiBold, DSColor::inkMuted(), tableHeader);
        label->setAlignment(align | Qt::AlignVCenter);
        if (width > 0)
            label->setFixedWidth(width);
        headerRow->addWidget(label, width > 0 ? 0 : 1);
    }
    tableLayout->addWidget(tableHeader);
    m_list = new QListView(this);
    m_list->setModel(model);
    // The view does not take ownership of a delegate, so the list is made its parent.
    m_list->setItemDelegate(new BillRowDelegate(m_list));
    // Holds only as long as the delegate's sizeHint gives month headers and records the same
    // height.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar always takes its width, even for a short list, and the header margin set below
    // relies on that.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    keepScrollBarPaintOnThread(m_list->verticalScrollBar());
    // The header's columns line up with the rows beside the scroll bar.
    headerRow->setContentsMargins(sidePadding, 7, sidePadding + m_list->verticalScrollBar()->sizeHint().width(), 7);
    m_list->setContentsMargins(0, 0, 0, 16);
    tableLayout->addWidget(m_list, 1);
}

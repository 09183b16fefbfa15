/*
 * Supplies the building blocks of the dashboard's panels: two widgets that arrange their children
 * by the width they get, and functions that make labels, placeholders, headers and scrolling
 * lists. DashStateLine switches its box layout between a row and a stack, while DashColumns has no
 * layout and sets its children's geometry by hand. When a panel is rebuilt, dashListScroll() must
 * be called on the old panel and dashRestoreListScroll() on the new one. Both find the list by
 * searching the panel for a QScrollArea, so a panel should hold just one.
 */
#include "dashboard/DashboardWidgets.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/Buttons.h"
#include "ui/PlainLabel.h"
#include "ui/ProgressBar.h"
#include "ui/RoundedBox.h"
#include "ui/WrappedLabel.h"
#include "dashboard/DashboardSpan.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <memory>

// Starts side by side, which must agree with m_stacked being false, since arrange() acts on a
// change of mode alone. The bar has stretch 1 and takes the width the text leaves.
DashStateLine::DashStateLine(ProgressBar *bar, QLabel *text, QWidget *parent)
    : QWidget(parent)
    , m_bar(bar)
    , m_text(text)
    , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    m_layout->addWidget(m_bar, 1, Qt::AlignVCenter);
    m_layout->addWidget(m_text, 0);
    m_text->setWordWrap(false);
    // The line never forces its column wider: a narrow one stacks instead.
    m_text->setMinimumWidth(1);
}

void DashStateLine::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange(width());
}

void DashStateLine::arrange(int width)
{
    // Measures the text as one unwrapped line, whatever the current mode. The answer depends on
    // text, font and width but not on the present arrangement, so the line can't flip back and
    // forth at one width.
    const int natural = m_text->fontMetrics().horizontalAdvance(m_text->text());
    // 40 is the bar's least width and 10 the gap. A text 120 wide needs 170: at width 170 it stays
    // beside the bar, at 169 it stacks.
    const bool stacked = 40 + 10 + natural > width;
    if (stacked == m_stacked)
        return;
    m_stacked = stacked;
    m_text->setWordWrap(stacked);
    if (stacked) {
        // Caps the wrapped text at two lines plus 2 points of slack: a line spacing of 15 gives
        // 32. The other branch lifts the cap again.
        m_text->setMaximumHeight(m_text->fontMetrics().lineSpacing() * 2 + 2);
        m_layout->setDirection(QBoxLayout::TopToBottom);
        m_layout->setSpacing(5);
    } else {
        m_text->setMaximumHeight(QWIDGETSIZE_MAX);
        m_layout->setDirection(QBoxLayout::LeftToRight);
        m_layout->setSpacing(10);
    }
}

DashColumns::DashColumns(QWidget *left, QWidget *right, QWidget *parent)
    : QWidget(parent)
    , m_left(left)
    , m_right(right)
{
    m_left->setParent(this);
    m_right->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The floor of 268 takes over below a width of about 715, since 268 × 2.62 + 13 is 715.16. From
// there down the left column alone gives up space.
double DashColumns::sideColumnWidth(double width)
{
    return std::max((width - kSpacing) / 2.62, 268.0);
}

QSize DashColumns::sizeHint() const
{
    return {900, 420};
}

QSize DashColumns::minimumSizeHint() const
{
    // The right column's floor, the gap and 40 points for the left column: 268 + 13 + 40 = 321.
    return {268 + kSpacing + 40, 200};
}

void DashColumns::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const double side = sideColumnWidth(width());
    // Only the right width is rounded; the left takes the remainder, so the parts add up exactly.
    // At width 900 the side is 338.55, which gives right 339 and left 900 − 13 − 339 = 548. Below
    // 281 the left would turn negative and is held at 0.
    const int right = int(std::lround(side));
    const int left = std::max(0, width() - kSpacing - right);
    m_left->setGeometry(0, 0, left, height());
    m_right->setGeometry(width() - right, 0, right, height());
}

QLabel *dashRunsLabel(const QList<DashboardStyledRun> &runs, qreal points, const QColor &colour, QWidget *parent)
{
    WrappedLabel *label = makeWrappedLabel(QString(), designFont(points), colour, parent);
    const DashboardRunsText shown = dashboardRunsText(runs);
    // Text and formats come from one dashboardRunsText() call and are set together, so the format
    // ranges match the string they were computed for.
    label->setRuns(shown.text, shown.formats);
    return label;
}

LabelButton::Look dashLinkLook(const QColor &colour, qreal points)
{
    LabelButton::Look look = Buttons::text(colour, points, QFont::DemiBold);
    look.hPadding = 0;
    look.vPadding = 0;
    return look;
}

QWidget *dashPlaceholderBar(int w, int h, qreal radius, const QString &identifier, QWidget *parent)
{
    auto *bar = new RoundedBox(DSColor::well(), radius, parent);
    bar->setFixedSize(w, h);
    bar->setObjectName(identifier);
    // The box draws no text, so the name and description are what a screen reader has to tell that
    // something is loading.
    bar->setAccessibleName(QStringLiteral("加载中"));
    bar->setAccessibleDescription(QStringLiteral("加载中"));
    return bar;
}

QVBoxLayout *dashPanelColumn(QWidget *panel)
{
    auto *column = bareColumn(panel, 0);
    return column;
}

QHBoxLayout *dashPanelHeader(const QString &title, QWidget *panel, QVBoxLayout *column)
{
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->setContentsMargins(0, 0, 0, 13);
    header->addWidget(makeLabel(title, 13.5, QFont::Bold, DSColor::ink(), panel), 0, Qt::AlignBaseline);
    // The returned row ends in this stretch, so whatever a caller adds to it lands at the right
    // edge.
    header->addStretch(1);
    column->addLayout(header);
    return header;
}

// The caller fills the list through rows after this returns. The scroll area owns the list widget,
// so the layout pointer is valid as long as the area lives.
QScrollArea *dashScrollList(QWidget *parent, int spacing, QVBoxLayout **rows)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // Keeps the list as wide as the viewport, so rows follow the panel's width instead of running
    // past it with no horizontal bar to reach them.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hides the bar but leaves it working: its value and range still follow the list, and the two
    // scroll functions below rely on them.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    auto *layout = bareColumn(list, spacing);
    scroll->setWidget(list);
    // setWidget fills the list with the window colour: the rows stand on
    // the panel itself.
    list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    *rows = layout;
    return scroll;
}

int dashListScroll(const QWidget *panel)
{
    // Accepts a null panel, which is what a first render passes before any list exists.
    const auto *scroll = panel ? panel->findChild<QScrollArea *>() : nullptr;
    return scroll ? scroll->verticalScrollBar()->value() : 0;
}

void dashRestoreListScroll(QWidget *panel, int offset)
{
    auto *scroll = panel ? panel->findChild<QScrollArea *>() : nullptr;
    // A fresh list already starts at 0, so there is nothing to restore for that offset.
    if (!scroll || offset <= 0)
        return;
    QScrollBar *bar = scroll->verticalScrollBar();
    // setValue() clamps to the current range. Where the rows are already laid out this is enough;
    // otherwise the value falls short of offset and the code below takes over.
    bar->setValue(offset);
    if (bar->value() == offset)
        return;
    // The range grows as the rows are laid out (and as more rows are made
    // near the end): follow it until the offset is reached or the user
    // scrolls.
    auto follow = std::make_shared<QMetaObject::Connection>();
    // Each handler has to cut both connections, but a handle exists only once connect() has
    // returned. Shared pointers let the lambdas capture the handles first and read them later.
    auto stop = std::make_shared<QMetaObject::Connection>();
    *follow = QObject::connect(bar, &QScrollBar::rangeChanged, scroll, [bar, offset, follow, stop](int, int maximum) {
        // With offset 600 and a maximum growing from 200 to 450 to 800, the list goes to 200, then
        // 450, then 600, where both connections end. If the rows never reach that far, it stays at
        // the furthest point.
        bar->setValue(std::min(offset, maximum));
        if (maximum >= offset) {
            QObject::disconnect(*follow);
            QObject::disconnect(*stop);
        }
    });
    *stop = QObject::connect(bar, &QAbstractSlider::actionTriggered, scroll, [follow, stop](int) {
        // actionTriggered comes from slider actions such as wheel or drag and not from setValue(),
        // so the restoring steps above don't stop themselves. Without this, a later range change
        // would pull the user back.
        QObject::disconnect(*follow);
        QObject::disconnect(*stop);
    });
}

QLabel *dashEmptyText(const QString &text, const QColor &colour, const QString &identifier, QWidget *parent)
{
    QLabel *empty = makeLabel(text, 12, QFont::Normal, colour, parent);
    empty->setObjectName(identifier);
    empty->setAccessibleDescription(text);
    empty->setAlignment(Qt::AlignCenter);
    empty->setContentsMargins(0, 26, 0, 26);
    return empty;
}

// The block has no parent, so the caller must place it in a layout or delete it. A count of 0
// leaves just the caption.
QWidget *dashLoadingBlock(int count, const QString &identifier)
{
    static const int firstWidths[] = {104, 88, 120};
    static const int secondWidths[] = {156, 132, 178};
    auto *block = new QWidget;
    auto *column = bareColumn(block, 9);
    for (int i = 0; i < count; ++i) {
        auto *row = new RoundedBox(DSColor::field(), 11, block);
        row->setObjectName(identifier + QStringLiteral(".skeleton.") + QString::number(i));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(14, 12, 14, 12);
        line->setSpacing(12);
        auto *tile = new RoundedBox(DSColor::well(), 9, row);
        tile->setFixedSize(30, 30);
        line->addWidget(tile);
        auto *bars = new QVBoxLayout;
        bars->setSpacing(7);
        auto *first = new RoundedBox(DSColor::well(), 4, row);
        // The widths repeat after three rows, so the bars look like uneven text: row 0 has 104 and
        // 156, row 1 has 88 and 132, and row 3 is like row 0.
        first->setFixedSize(firstWidths[i % 3], 11);
        auto *second = new RoundedBox(DSColor::well(), 4, row);
        second->setFixedSize(secondWidths[i % 3], 9);
        bars->addWidget(first);
        bars->addWidget(second);
        line->addLayout(bars);
        line->addStretch(1);
        column->addWidget(row);
    }
    QLabel *caption = makeLabel(QStringLiteral("正在加载…"), 11, QFont::Normal, DSColor::inkMuted(), block);
    caption->setObjectName(identifier);
    caption->setAccessibleDescription(QStringLiteral("正在加载…"));
    caption->setAlignment(Qt::AlignCenter);
    caption->setContentsMargins(0, 4, 0, 0);
    column->addWidget(caption);
    return block;
}

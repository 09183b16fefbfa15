/*
 * Lays out the video tiles in a scrolling grid of equal cells, with the footer notes in the cell
 * after the last item. The full item list is kept here, but card widgets are made just for rows in
 * view and given up once they are more than a screen away. New lists, resizes and scrolling all
 * lead to makeVisibleCards(), the first two through relayout(). Given-up cards are renamed, hidden
 * and, up to a limit, reused. The row height comes from hidden probe cards measured at the current
 * column width.
 */
#include "outputs/OutputCardGrid.h"

#include "client/DSColor.h"
#include "ui/WidgetPaint.h"
#include "outputs/OutputCard.h"
#include "outputs/OutputNotes.h"
#include "outputs/OutputStore.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

// The tile after the last card: the footer notes in a dashed frame.
class OutputCardGrid::Footer final : public QWidget
{
public:
    explicit Footer(QWidget *parent)
        : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 8);
        column->addWidget(OutputNotes::makeFooterNotes(this), 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(DSColor::strokeStrong(), 1.5);
        // Qt counts dash lengths in pen widths, so dividing by the 1.5 pen gives dashes of 5 and
        // gaps of 4 pixels.
        pen.setDashPattern({5.0 / 1.5, 4.0 / 1.5});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Moved in by half the pen width, so the whole stroke lies inside the tile.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
    }
};

OutputCardGrid::OutputCardGrid(OutputStore *store, bool scriptedMode, QWidget *parent)
    : QScrollArea(parent)
    , m_store(store)
    , m_scriptedMode(scriptedMode)
{
    setObjectName(QStringLiteral("output.grid"));
    setFrameShape(QFrame::NoFrame);
    // relayout() sets the canvas size itself; with a resizable widget the scroll area would size
    // it instead.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    m_canvas = new QWidget;
    m_canvas->setAutoFillBackground(false);
    setWidget(m_canvas);
    m_footer = new Footer(m_canvas);

    // Every card is as high as the tallest content a card can have; the
    // row height follows the column width (relayout).
    OutputItem sample;
    sample.title = QStringLiteral("两行标题两行标题两行标题两行标题两行标题两行标题两行标题两行标题");
    sample.accountName = QStringLiteral("账号名称账号名称账号名称");
    for (const DownloadState &state :
         {DownloadState::failed(QStringLiteral("x")), DownloadState::downloading(0.5), DownloadState::paused(0.5),
          DownloadState::queued(), DownloadState::done(QString()), DownloadState::idle()}) {
        sample.download = state;
        // One probe for each download state, as the download area may need a different height in
        // each. The probes have no parent and are never shown; they are kept to be measured again
        // whenever the width changes.
        auto probe = std::make_unique<OutputCard>(nullptr, m_scriptedMode);
        probe->setItem(sample, 0, true);
        m_probes.push_back(std::move(probe));
    }
    // No column width is known yet, so -1 selects the size hints; relayout() replaces this value
    // with one measured at the real width.
    m_rowHeight = std::max(OutputCard::minimumHeight, tallestCardHeight(-1));
    m_footer->setMinimumHeight(OutputCard::minimumHeight);

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { makeVisibleCards(); });
}

OutputCardGrid::~OutputCardGrid() = default;

int OutputCardGrid::tallestCardHeight(int columnWidth) const
{
    int tallest = 0;
    for (const auto &probe : m_probes) {
        // At a known width a wrapping line takes the lines it needs there.
        const int height = columnWidth > 0 && probe->hasHeightForWidth() ? probe->heightForWidth(columnWidth)
                                                                          : probe->sizeHint().height();
        tallest = std::max({tallest, height, probe->minimumSizeHint().height()});
    }
    return tallest;
}

int OutputCardGrid::columnWidth() const
{
    // The paddings and the gaps between columns come off first. A viewport of 400 with 2 columns,
    // padding 10 and spacing 10 would give (400 - 20 - 10) / 2 = 185. The floor of 10 keeps the
    // cells valid in a tiny viewport.
    return std::max(10, (viewport()->width() - 2 * hPadding - (columns - 1) * spacing) / columns);
}

// With the same task ids in the same order the cards are updated where they stand. Any other list
// rebuilds the position table, moves the surviving cards, drops those whose item has gone and lays
// everything out again.
void OutputCardGrid::setItems(const QList<OutputItem> &items, bool autoDownload)
{
    const bool settingChanged = autoDownload != m_autoDownload;
    m_autoDownload = autoDownload;
    bool sameOrder = items.size() == m_items.size();
    for (qsizetype i = 0; sameOrder && i < items.size(); ++i)
        sameOrder = items.at(i).taskId == m_items.at(i).taskId;
    if (sameOrder) {
        // Only the items that changed touch their cards.
        const QList<OutputItem> previous = m_items;
        m_items = items;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const OutputItem &item = items.at(i);
            // A changed setting alone refreshes only the cards of finished downloads. An item
            // without a card is skipped below; makeCard() reads its current data later.
            if (item == previous.at(i) && !(settingChanged && item.download.isDone()))
                continue;
            if (OutputCard *card = m_cards.value(item.taskId))
                card->setItem(item, int(i), autoDownload);
        }
        return;
    }
    m_items = items;
    m_positions.clear();
    m_positions.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        m_positions.insert(items.at(i).taskId, int(i));
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        const auto position = m_positions.constFind(it.key());
        if (position == m_positions.cend()) {
            dropCard(it.value());
            it = m_cards.erase(it);
            continue;
        }
        it.value()->setItem(items.at(*position), *position, autoDownload);
        ++it;
    }
    // Clearing the recorded width makes relayout() place every kept card again, although the
    // viewport's width may not have changed.
    m_laidOutWidth = -1;
    relayout();
}

// Stores the state even when the item has no card, so one made later shows it. True means that the
// item changed between done and not done; an unknown id, an equal state or mere progress gives
// false.
bool OutputCardGrid::setDownload(const QString &taskId, const DownloadState &state)
{
    const auto position = m_positions.constFind(taskId);
    if (position == m_positions.cend())
        return false;
    const int index = *position;
    if (m_items.at(index).download == state)
        return false;
    const bool doneChanged = m_items.at(index).download.isDone() != state.isDone();
    m_items[index].download = state;
    if (OutputCard *card = m_cards.value(taskId))
        card->setItem(m_items.at(index), index, m_autoDownload);
    return doneChanged;
}

OutputCard *OutputCardGrid::cardAt(int index) const
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_cards.value(m_items.at(index).taskId);
}

QWidget *OutputCardGrid::footerTile() const
{
    return m_footer;
}

// Cells are numbered row by row in canvas coordinates. The item count itself is a valid index and
// gives the footer's cell. With 2 columns, index 5 is row 2, column 1.
QRect OutputCardGrid::cellRect(int index) const
{
    const int width = columnWidth();
    const int row = index / columns;
    const int column = index % columns;
    return QRect(hPadding + column * (width + spacing), vPadding + row * (m_rowHeight + spacing), width,
                 m_rowHeight);
}

void OutputCardGrid::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    relayout();
}

void OutputCardGrid::relayout()
{
    const int width = viewport()->width();
    const bool widthChanged = width != m_laidOutWidth;
    if (widthChanged)
        m_rowHeight = std::max(OutputCard::minimumHeight, tallestCardHeight(columnWidth()));
    // One cell more than there are items, for the footer, and the rows are rounded up: 7 items in
    // 3 columns make 8 cells and (8 + 2) / 3 = 3 rows.
    const int cells = int(m_items.size()) + 1;
    const int rows = (cells + columns - 1) / columns;
    const int height = 2 * vPadding + rows * m_rowHeight + (rows - 1) * spacing;
    m_canvas->resize(width, height);
    if (widthChanged) {
        m_laidOutWidth = width;
        // The cards depend on the column width and the row height, which was measured anew above,
        // so they are placed again only in this case.
        for (OutputCard *card : std::as_const(m_cards))
            card->setGeometry(cellRect(card->index()));
    }
    m_footer->setGeometry(cellRect(int(m_items.size())));
    makeVisibleCards();
}

void OutputCardGrid::makeVisibleCards()
{
    // No cards are left to drop here, as setItems() has already removed those of a list that
    // became empty.
    if (m_items.isEmpty())
        return;
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    const int pitch = m_rowHeight + spacing;
    // With a pitch of 144, a vPadding of 12, the view at 300 and 400 high, the rows are 288 / 144
    // = 2 to 688 / 144 = 4; with 2 columns that is cards 4 to 9.
    const int firstRow = std::max(0, (top - vPadding) / pitch);
    const int lastRow = std::max(0, (bottom - vPadding) / pitch);
    const int first = firstRow * columns;
    const int last = std::min(int(m_items.size()) - 1, (lastRow + 1) * columns - 1);
    for (int i = first; i <= last; ++i) {
        if (!m_cards.contains(m_items.at(i).taskId))
            makeCard(i);
    }
    // Cards more than a screen away go: the canvas keeps a bounded number
    // of children however far the list is scrolled.
    const int keep = (lastRow - firstRow + 1) * columns;
    // In that example keep is 6, so cards from -2 to 15 may stay. As cards are made only in view
    // but dropped a screen away, scrolling back and forth a little does not make and drop them
    // each time.
    const int low = first - keep;
    const int high = last + keep;
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        const int index = it.value()->index();
        if (index < low || index > high) {
            dropCard(it.value());
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
}

OutputCard *OutputCardGrid::makeCard(int index)
{
    OutputCard *card = nullptr;
    // A spare may have been destroyed in the meantime and read as null, so the search goes on
    // until a live one turns up or none is left.
    while (!card && !m_spare.isEmpty())
        card = m_spare.takeLast();
    if (card) {
        card->prepareForReuse();
    } else {
        card = new OutputCard(m_store, m_scriptedMode, m_canvas);
        // Connected once, at creation; a reused card keeps the connection, and connecting again
        // would pass on each click twice.
        connect(card, &OutputCard::playRequested, this, &OutputCardGrid::playRequested);
    }
    const OutputItem &item = m_items.at(index);
    card->setItem(item, index, m_autoDownload);
    card->setGeometry(cellRect(index));
    card->show();
    m_cards.insert(item.taskId, card);
    return card;
}

// Takes a card out of use; the caller removes it from m_cards.
void OutputCardGrid::dropCard(OutputCard *card)
{
    // The card may be the sender of the change that removed it: it goes
    // later, hidden and without the names of the shown cards.
    card->setObjectName(QString());
    // Only names that carry the position are cleared. Fixed ones such as "output.title" stay,
    // since rename() would not set them again.
    for (QObject *child : card->findChildren<QObject *>()) {
        if (child->objectName().startsWith(QLatin1String("output.card.")))
            child->setObjectName(QString());
    }
    card->hide();
    // Cards still waiting for the queued call count too, otherwise several drops in one pass could
    // exceed the limit.
    if (m_spare.size() + m_sparePending >= maxSpareCards) {
        card->deleteLater();
        return;
    }
    // Ready for another item once the change that dropped it has run.
    ++m_sparePending;
    // With this as the context, the queued call is discarded if the grid is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, card = QPointer<OutputCard>(card)] {
            // Counted down even if the card has died, or the pending count would stay too high and
            // block later spares.
            --m_sparePending;
            if (card && card->isHidden())
                m_spare.append(card);
        },
        Qt::QueuedConnection);
}

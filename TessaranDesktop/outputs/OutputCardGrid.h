#pragma once

#include "outputs/OutputItem.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <memory>
#include <vector>

class OutputCard;
class OutputStore;

// The scrolling grid of output cards: three equal columns 13 apart, rows 13
// apart, padded 24 left and right and 14 above and below, every card as
// high as the tallest card can be at the column width it is shown at (at
// least 134; a narrower column can wrap a card's lines), and a dashed footer tile
// after the last card. Cards are made when their row scrolls into view,
// kept by task id and updated in place while they are within a screen of
// the shown rows; a change of one item's download state touches that card
// only. A card that goes out of reach is hidden and, from the next turn of
// the event loop on, used again for a card coming into view (a few are
// kept for that: making and destroying a card's widgets would otherwise be
// about a third of a scroll step's cost).
class OutputCardGrid final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutputCardGrid)

public:
    static constexpr int columns = 3;
    static constexpr int spacing = 13;
    static constexpr int hPadding = 24;
    static constexpr int vPadding = 14;

    // scriptedMode: the period's mode, handed to the cards.
    OutputCardGrid(OutputStore *store, bool scriptedMode, QWidget *parent = nullptr);
    ~OutputCardGrid() override;

    // The visible list, in order, and the store's auto-download setting.
    void setItems(const QList<OutputItem> &items, bool autoDownload);
    const QList<OutputItem> &items() const { return m_items; }
    // One item's download state changed: its entry and its card (when made)
    // alone follow. True when the item was listed and its done-ness changed.
    bool setDownload(const QString &taskId, const DownloadState &state);

    // The card made for a task id, else nullptr.
    OutputCard *card(const QString &taskId) const { return m_cards.value(taskId); }
    // The card shown at a position, nullptr when not made yet.
    OutputCard *cardAt(int index) const;
    int madeCardCount() const { return int(m_cards.size()); }
    // Hidden cards waiting to be used again (tests).
    int spareCardCount() const { return int(m_spare.size()); }
    QWidget *footerTile() const;
    int rowHeight() const { return m_rowHeight; }
    // The rectangle of a cell (the footer tile at items().size()) in the
    // scrolled content.
    QRect cellRect(int index) const;

Q_SIGNALS:
    // A card's preview was clicked: play the item.
    void playRequested(const OutputItem &item);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Footer;

    void relayout();
    // The height of the tallest content a card can have at a column width.
    int tallestCardHeight(int columnWidth) const;
    int columnWidth() const;
    void makeVisibleCards();
    OutputCard *makeCard(int index);
    void dropCard(OutputCard *card);
    // Cards hidden on an earlier turn, ready for another item.
    static constexpr int maxSpareCards = 36;

    QPointer<OutputStore> m_store;
    bool m_scriptedMode;
    QWidget *m_canvas = nullptr;
    Footer *m_footer = nullptr;
    QList<OutputItem> m_items;
    QHash<QString, OutputCard *> m_cards;
    QList<QPointer<OutputCard>> m_spare;
    int m_sparePending = 0;
    // The position of each listed task id.
    QHash<QString, int> m_positions;
    bool m_autoDownload = true;
    // Cards never shown, one per download state, measured at the column
    // width (one card per state: a hidden card's layout keeps the sizes
    // of what it showed first).
    std::vector<std::unique_ptr<OutputCard>> m_probes;
    int m_rowHeight = 134;
    int m_laidOutWidth = -1;
};

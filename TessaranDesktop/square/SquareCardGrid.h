#pragma once

#include "ui/CardGridView.h"
#include "client/Clock.h"
#include "ui/PictureCache.h"
#include "ui/SquareThumb.h"
#include "client/TextLineCache.h"

#include <QCache>
#include <QImage>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <utility>

class QLabel;
class SquareButton;
class SquareCardModel;
struct SquareCard;
class ActivityIndicator;
class SquareStore;

// Paints one card of the square's grid (cover with rank, picked mark,
// duration and play button; title, author line, stats line, pick button)
// and handles clicks on its pick and play buttons. The card rectangle is
// the option's rectangle; the geometry of its parts follows from it.
class SquareCardDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SquareCardDelegate)

public:
    // The info block under the cover: paddings, title, author, stats, pick.
    static constexpr int kInfoHeight = 10 + 36 + 7 + 17 + 6 + 15 + 9 + 30 + 10;

    // pictures: the cache covers come from (none: the one provided to the
    // grid's window); scriptedMode: the period's mode (no cover loads).
    SquareCardDelegate(SquareCardModel *model, PictureCache *pictures, bool scriptedMode, QObject *parent = nullptr);

    static int cardHeight(int width);
    static QRectF coverRect(const QRectF &card);
    static QRectF playRect(const QRectF &card);
    static QRectF titleRect(const QRectF &card);
    static QRectF pickRect(const QRectF &card);
    // The corner radius of the card; the cover takes it on its top corners.
    static constexpr qreal kCornerRadius = 12;

    // A title as its two drawn lines at a width: it breaks at a line break
    // in the text and else where the first line is full; the second line is
    // elided with "…" when more of the title is left after it. The second
    // is empty when the title takes one line.
    static std::pair<QString, QString> breakTitle(const QString &title, const QFont &font, qreal width);
    const QFont &titleFont() const { return m_titleFont; }
    PictureCache *pictures() const { return m_pictures.cache(); }
    // Covers are scaled smoothly unless told otherwise (while the grid's
    // width changes from frame to frame).
    void setSmoothCovers(bool smooth) { m_smoothCovers = smooth; }
    bool smoothCovers() const { return m_smoothCovers; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The texts kept, each cache bounded by the characters it holds.
    static constexpr int kLaidOutChars = 64 * 1024;
    static constexpr int kElidedChars = 32 * 1024;
    static constexpr int kTitleChars = 64 * 1024;

private:
    // A card's rounded shape drawn as its two caps: the first and last
    // capLines lines, each from the shape at a card that short (its corners
    // alike at any height), so a card of a new height or width costs the
    // kit's pictures of its caps only, never one of the whole card.
    static void paintCaps(QPainter &p, const QRectF &card, const std::function<void(const QRectF &shape)> &drawShape);
    static qreal capLines(const QRectF &card);
    // The card's white ground: its caps and, under the cover, the info
    // block's straight part (the opaque cover hides the rest).
    static void paintGround(QPainter &p, const QRectF &card);
    // The card's outline: its caps and its straight sides.
    static void paintOutline(QPainter &p, const QRectF &card, const QColor &color, qreal width);
    // The cover with its badges and play button; the texts and the pick
    // button under it (the painter clipped to the card).
    void paintCoverPart(QPainter &p, const QStyleOptionViewItem &option, int row, const SquareCard &card,
                        bool picked) const;
    void paintInfoPart(QPainter &p, const QStyleOptionViewItem &option, const SquareCard &card, bool picked) const;
    // A title broken into its two drawn lines (the second elided), kept by
    // text, title font and width.
    std::pair<QString, QString> titleLines(const QString &text, qreal width) const;
    // Texts are laid out once and kept by text and font, and drawn after
    // without being shaped again: at a baseline (returning the width drawn)
    // or centred in a rectangle.
    QStaticText laidOut(const QFont &font, const QString &text) const;
    qreal drawAt(QPainter &p, const QPointF &baselineStart, const QFont &font, const QString &text) const;
    void drawCentred(QPainter &p, const QRectF &rect, const QFont &font, const QString &text) const;
    // The text elided to the width (kept by text, font and width).
    QString elided(const QFont &font, const QString &text, qreal width) const;

    SquareCardModel *m_model;
    mutable PicturesOfView m_pictures;
    SquareThumb::CoverMode m_coverMode;
    mutable QCache<TextLineKey, std::pair<QString, QString>> m_titleLines{kTitleChars};
    mutable QCache<TextLineKey, QStaticText> m_laidOut{kLaidOutChars};
    mutable QCache<TextLineKey, QString> m_elided{kElidedChars};
    bool m_smoothCovers = true;
    QFont m_rankFont, m_durationFont, m_titleFont, m_authorFont, m_fansFont, m_playsFont, m_statFont, m_pickFont;
};

// The square's card grid: the store's cards in five equal columns (refitted
// to the width, 11 apart, padded 24 left and right, rows 11 apart), only the
// cards on screen painted, and the paging footer after the last row. When
// the last card comes on screen (by scrolling, resizing or new cards) while
// the store has more and the last further page did not fail, it starts the
// store's loadMore once for that last card. While its width changes under
// it (the window's edge dragged), its covers are scaled quickly; once the
// width has held for kResizeSettleMs they are painted again smoothly.
class SquareCardGrid final : public CardGridView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SquareCardGrid)

public:
    static constexpr int kColumns = 5;
    static constexpr int kSpacing = 11;
    static constexpr int kPadH = 24;
    static constexpr int kFooterTop = 12;
    static constexpr int kFooterBottom = 16;
    static constexpr int kResizeSettleMs = 150;

    // pictures: the cache covers and author pictures come from (none: the one
    // provided to the grid's window); clock and scriptedMode: the period's
    // (required).
    SquareCardGrid(SquareStore *store, Clock *clock, bool scriptedMode, PictureCache *pictures = nullptr,
                   QWidget *parent = nullptr);
    ~SquareCardGrid() override;

    SquareCardModel *cardModel() const { return m_model; }
    SquareCardDelegate *cardDelegate() const { return m_delegate; }
    // The cache pictures come from (none until found).
    PictureCache *pictures() const { return m_delegate->pictures(); }
    // How many times the grid started the store's loadMore.
    int loadMoreStarts() const { return m_loadMoreStarts; }
    // True from a change of width until the width has held for
    // kResizeSettleMs.
    bool isLiveResizing() const { return m_resizeSettle != 0; }

protected:
    QRect partRect(int row, int part, const QRect &card) const override;
    void laidOut() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void reset() override;

private:
    // Covers scaled quickly from now until the width holds.
    void followLiveResize();
    // Repaints the cards on screen that show the picture of a key (while
    // the width changes, left to the paints that follow it).
    void repaintCardsShowing(const QString &key);
    // Follows the arrivals of the cache the cards' pictures come from.
    void watchPictures();
    void refreshFooter();
    void scheduleTriggerCheck();
    void checkTrigger();
    // The spinner over the play button of the card whose address is fetched.
    void placeCardSpinner();

    Clock *m_clock;
    Clock::TimerId m_resizeSettle = 0;
    SquareStore *m_store;
    QPointer<PictureCache> m_watched;
    SquareCardModel *m_model;
    SquareCardDelegate *m_delegate;
    ActivityIndicator *m_footerSpinner = nullptr;
    ActivityIndicator *m_cardSpinner = nullptr;
    QLabel *m_loadMoreText = nullptr;
    QLabel *m_footerText = nullptr;
    SquareButton *m_footerRetry = nullptr;
    QLabel *m_coverNote = nullptr;
    bool m_triggerQueued = false;
    // The last card the trigger fired for: (model resets, card count).
    std::optional<std::pair<quint64, int>> m_fired;
    int m_loadMoreStarts = 0;
};

#pragma once

#include "ui/CardGridView.h"
#include "ui/DrawnOnce.h"
#include "client/LaunchArgs.h"
#include "client/Lifetime.h"
#include "client/TextLineCache.h"

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

class ActivityIndicator;
class AssetsStore;
class SceneCardModel;
class SceneThumb;
struct SceneCard;

// Paints one scene card: the thumbnail (or, while the scene is being
// standardized, the cover with its caption), the default-account badge,
// the name and state lines, each elided to the card's width, all cut to the
// card's rounded corners and outlined along them. The card rectangle is the
// option's rectangle; the geometry of its parts follows from it.
class SceneCardDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SceneCardDelegate)

public:
    static constexpr int kThumbHeight = 156;
    static constexpr qreal kCornerRadius = 11;
    static constexpr int kSpinnerSide = 14;

    // pictureOf gives a row's thumbnail as drawn at the card's width (null:
    // the card shows no picture yet).
    SceneCardDelegate(SceneCardModel *model, std::function<QPixmap(int row)> pictureOf, QObject *parent = nullptr);

    // Every card's height: the thumbnail and two lines of text.
    static int cardHeight();
    static QRect thumbRect(const QRect &card);
    static QRect nameRect(const QRect &card);
    static QRect stateRect(const QRect &card);
    // The badge of a text, inset 6 from the thumbnail's corner, no wider
    // than the card allows.
    static QRect badgeRect(const QRect &card, const QString &text);
    // The cover's progress indicator (its caption 7 below it).
    static QRect coverSpinnerRect(const QRect &card);
    static QColor outlineColor(const SceneCard &card);
    static qreal outlineWidth(const SceneCard &card);
    static QColor coverColor();

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    SceneCardModel *m_model;
    std::function<QPixmap(int row)> m_pictureOf;
    mutable TextLineCache m_lines{512};
};

// The scene gallery's grid: a leading cell (the upload tile) followed by
// one painted card per scene, in as many columns of at least 150 as fit
// (12 apart, padded 24 left and right and 16 on top, rows 12 apart), then
// the footer. Only the cards on screen are painted. Thumbnails are made as
// their cards come within half a screen of the shown part and kept by scene
// (each drawn into its card from a picture rendered once per state);
// the progress indicators of standardizing cards are widgets over them.
// The card under the pointer (a mouse move, a hover or an enter) is
// reported with cardEntered and, when the pointer moves off it, cardLeft.
class SceneCardGrid final : public CardGridView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SceneCardGrid)

public:
    static constexpr int kMinColumnWidth = 150;
    static constexpr int kColumnSpacing = 12;
    static constexpr int kRowSpacing = 12;
    static constexpr int kPadH = 24;
    static constexpr int kPadTop = 16;
    static constexpr int kFooterTop = 12;
    static constexpr int kFooterBottom = 16;

    SceneCardGrid(AssetsStore *store, bool scriptedMode, QWidget *parent = nullptr);
    ~SceneCardGrid() override;

    SceneCardModel *cardModel() const { return m_model; }
    SceneCardDelegate *cardDelegate() const { return m_delegate; }
    // The thumbnail made for a row's scene (none before its card first came
    // near the screen, and none while the scene is standardizing).
    SceneThumb *thumb(int row) const;
    // The thumbnail of a row as drawn into its card: the thumbnail widget
    // (never shown) rendered once per state and width, and kept; without its
    // image, the placeholder of its colours, rendered once for all of them.
    QPixmap thumbPicture(int row);
    // The scene under the pointer.
    std::optional<quint64> cardUnderPointer() const { return m_under; }

Q_SIGNALS:
    void cardEntered(quint64 id);
    void cardLeft(quint64 id);
    // The cards moved on screen or changed: widgets over them follow.
    void cardsPlaced();

protected:
    QRect partRect(int row, int part, const QRect &card) const override;
    void columnWidthChanged() override;
    void laidOut() override;
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void reset() override;

private:
    // Makes the thumbnails of the cards within half a screen of the shown part;
    // drops those of scenes gone or moved.
    void ensureThumbs();
    // Places the leading cell, the footer and the progress indicators.
    void placeWidgets();
    // After any change of the cards or their places.
    void cardsMoved();
    void setPointer(std::optional<QPoint> at);
    void repaintScene(quint64 id);

    Lifetime m_lifetime;
    bool m_scriptedMode;
    SceneCardModel *m_model;
    SceneCardDelegate *m_delegate;
    // Never shown: holds the thumbnails, which are painted into the cards.
    QWidget *m_thumbHolder;
    struct Thumb
    {
        SceneThumb *widget = nullptr;
        QString url;
        int seed = 0;
        QPixmap picture;
    };
    QHash<quint64, Thumb> m_thumbs;
    // The placeholders' pictures at the column width, by palette row.
    DrawnOnce<int> m_placeholders{DrawnOnce<int>::unboundedPictures};
    QHash<quint64, ActivityIndicator *> m_spinners;
    std::optional<quint64> m_under;
    std::optional<QPoint> m_pointer;
};

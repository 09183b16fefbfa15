#pragma once

#include "assets/AssetsRecords.h"
#include "assets/ScenePicking.h"
#include "client/LaunchArgs.h"
#include "client/Lifetime.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QAbstractButton>
#include <QFrame>
#include <QWidget>

#include <functional>
#include <tuple>

#include <optional>

class AssetsStore;
class QGridLayout;
class QLabel;
class RoundedOutline;
class QLineEdit;
class QMimeData;
class QScrollArea;
class QTimer;
class SceneCardView;
class ScenePopover;
class SceneUploadTile;

// The rename text every rename panel opens with: with "-uiTestMockLogin", the
// argument after "-uiTestSceneRenameText" whatever it holds; else none.
std::optional<QString> sceneRenamePresetFrom(const QStringList &arguments);
// The process's preset, worked out once.
std::optional<QString> sceneRenamePreset();

// The scene tab of the assets section: an error line, a grid of the upload
// tile and one card per scene, and a footer that counts the scenes. The tile
// takes a picked or dropped PNG or JPEG file and follows the store's scene
// upload; each card shows its thumbnail, standardization state and default
// accounts, and, while hovered or busy, a bar to make it an account's default
// scene, rename it, or delete it with a second press.
class SceneGridView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SceneGridView)

public:
    static constexpr int kMinColumnWidth = 150;
    static constexpr int kColumnSpacing = 12;

    SceneGridView(AssetsStore *store, PickSceneFile pickFile, QWidget *parent = nullptr,
                  std::optional<QString> renamePreset = sceneRenamePreset(), bool scriptedMode = isMockLoginRun());
    ~SceneGridView() override;

    // Interaction state (scene ids).
    std::optional<quint64> pendingDelete() const { return m_pendingDelete; }
    std::optional<quint64> pickingDefaultFor() const { return m_pickingDefaultFor; }
    std::optional<quint64> renamingCard() const { return m_renamingCard; }
    QString renameDraft() const { return m_renameDraft; }
    std::optional<quint64> hoveredCard() const { return m_hoveredCard; }

    // Texts.
    static QString accountLabel(const QList<AssetAccountOption> &options, quint64 tpaId);
    static QString badgeText(const SceneCard &card, const QList<AssetAccountOption> &options);
    static QString stateSummary(const SceneCard &card);
    static QString footerCountText(qsizetype count, bool loaded);
    static QString footerHint();
    static QString tileStateWord(const std::optional<UploadFlow> &sceneFlow, qsizetype count);
    // The name a file uploads under: its name without the last extension,
    // "场景图" when that is empty.
    static QString uploadName(const QString &path);

    // The store's flow when it is a scene upload.
    std::optional<UploadFlow> sceneFlow() const;
    bool isFull() const;
    bool isBusy() const;
    // Hands a chosen or dropped file to the store and starts its upload;
    // false when the store refused it.
    bool acceptFile(const QString &path);
    // Whether a drag carries an acceptable first item (a local PNG or JPEG
    // file) while the tile takes files.
    bool canAcceptDrop(const QMimeData *mime) const;
    // The tile's click: asks for a file and accepts it.
    void pickAndUpload();

    // The card actions.
    void pressDefault(quint64 id);
    void pressRename(quint64 id);
    void pressDelete(quint64 id);
    void chooseDefaultAccount(quint64 sceneId, quint64 tpaId);
    void setRenameDraft(const QString &text);
    void cancelRename();
    void saveRename();
    // The pointer entered or left a card.
    void cardEntered(quint64 id);
    void cardLeft(quint64 id);

    // Whether cards of the store's scenes are still to be made (a long list
    // is made a few cards per turn of the event loop).
    bool makingCards() const;
    SceneUploadTile *uploadTile() const { return m_tile; }
    SceneCardView *card(int position) const;
    int columnCount() const { return m_columns; }
    ScenePopover *pickerPopover() const { return m_picker; }
    ScenePopover *renamePopover() const { return m_renamePanel; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildCards();
    void placeCells();
    // Places the cards from this position on after the cells in place.
    void appendCells(qsizetype from);
    // Sets the grid's height for every scene's cell, made or not.
    void reserveRows();
    void refreshChrome();
    void refreshBars();
    void openPicker(quint64 id);
    void openRenamePanel(quint64 id);
    void closePopovers();
    void refreshRenameHint();
    std::optional<int> positionOf(quint64 id) const;

    Lifetime m_lifetime;
    QPointer<AssetsStore> m_store;
    PickSceneFile m_pickFile;
    std::optional<QString> m_renamePreset;
    bool m_scriptedMode;

    std::optional<quint64> m_pendingDelete;
    std::optional<quint64> m_pickingDefaultFor;
    std::optional<quint64> m_renamingCard;
    QString m_renameDraft;
    std::optional<quint64> m_hoveredCard;

    QWidget *m_error = nullptr;
    QLabel *m_errorText = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_gridHost = nullptr;
    QGridLayout *m_grid = nullptr;
    SceneUploadTile *m_tile = nullptr;
    QList<SceneCardView *> m_cards;
    QLabel *m_footer = nullptr;
    int m_columns = 0;
    // Makes the next few cards of a long list.
    QTimer *m_moreCards = nullptr;

    ScenePopover *m_picker = nullptr;
    ScenePopover *m_renamePanel = nullptr;
    QLineEdit *m_renameField = nullptr;
    QLabel *m_renameHint = nullptr;
    QWidget *m_renameSave = nullptr;
};

// A popover panel (a Qt::Popup window) of the scene gallery. A press that
// closes it is not passed on, so pressing its anchor button closes it and
// leaves it closed.
class ScenePopover final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScenePopover)

public:
    explicit ScenePopover(QWidget *parent);

    std::optional<quint64> cardId() const { return m_cardId; }
    void setCardId(std::optional<quint64> id) { m_cardId = id; }
    // Shown under anchor, the arrow side on its bottom edge.
    void popUpUnder(QWidget *anchor);

    std::function<void(quint64)> onDismissed;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    std::optional<quint64> m_cardId;
};

// The first cell: a dashed tile that takes clicks and drops of one image.
class SceneUploadTile final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SceneUploadTile)

public:
    explicit SceneUploadTile(SceneGridView *gallery);

    enum class Face { Idle, Busy, Failed };
    Face face() const { return m_face; }
    bool isFull() const { return m_full; }
    bool dropHighlighted() const { return m_dropHover; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *captionLabel() const { return m_caption; }
    QColor borderColor() const;

    // Takes the store's state.
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // As tall as a card whatever its caption wraps to.
    bool hasHeightForWidth() const override { return false; }
    int heightForWidth(int) const override { return sizeHint().height(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    SceneGridView *m_gallery;
    Face m_face = Face::Idle;
    bool m_full = false;
    bool m_dropHover = false;
    QLabel *m_title;
    QWidget *m_spinner;
    QLabel *m_caption;
};

// One scene's card: thumbnail, standardization cover, default badge, the
// action bar, name and state lines.
class SceneCardView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SceneCardView)

public:
    // Made in parent (the gallery's grid), reporting its actions to gallery.
    SceneCardView(SceneGridView *gallery, QWidget *parent, const SceneCard &card, int position,
                  const QList<AssetAccountOption> &options, qsizetype sceneCount, bool scriptedMode);

    const SceneCard &scene() const { return m_card; }
    // Whether the card shows exactly this: then it is kept as it is (the
    // number of scenes, which only decides whether it can be deleted, is
    // taken in place).
    bool shows(const SceneCard &card, int position, const QList<AssetAccountOption> &options) const
    {
        return card == m_card && position == m_position && options == m_options;
    }
    // The number of scenes in the gallery; the delete button follows it at
    // the next refreshBar.
    void setSceneCount(qsizetype count) { m_sceneCount = count; }
    int position() const { return m_position; }
    // The action bar and its buttons, made on first use (the bar shows only
    // while the card is hovered or busy).
    QWidget *bar();
    QAbstractButton *defaultButton();
    QAbstractButton *renameButton();
    QAbstractButton *deleteButton();
    QColor outlineColor() const;
    qreal outlineWidth() const;

    // Bar visibility and the delete button's face.
    void refreshBar(bool visible, bool confirming);

    // Every card's height: the thumbnail and two lines of text.
    static int cardHeight();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static constexpr int kTextMargin = 7;
    static constexpr int kTextSideMargin = 9;
    static constexpr int kLineSpacing = 1;
    static QFont nameFont();
    static QFont stateFont();
    static int lineHeight(const QFont &font);
    // The height of the two text lines with their margins.
    static int textHeight();
    void ensureBar();
    void placeBar();
    void applyBarFace();

    SceneGridView *m_gallery;
    SceneCard m_card;
    int m_position;
    qsizetype m_sceneCount;
    QList<AssetAccountOption> m_options;
    QWidget *m_thumbArea;
    QWidget *m_thumb;
    QWidget *m_cover = nullptr;
    QWidget *m_badge = nullptr;
    QWidget *m_text;
    RoundedOutline *m_outline;
    QLabel *m_name;
    QLabel *m_state;
    // Made by ensureBar().
    QWidget *m_bar = nullptr;
    QAbstractButton *m_default = nullptr;
    QAbstractButton *m_rename = nullptr;
    QAbstractButton *m_delete = nullptr;
    // What the bar shows: visible, confirming, deletable (none before the
    // first refresh).
    std::optional<std::tuple<bool, bool, bool>> m_barFace;
};

#pragma once

#include "assets/AssetsRecords.h"
#include "assets/ScenePicking.h"
#include "assets/SceneUploadTile.h"
#include "client/LaunchArgs.h"
#include "client/Lifetime.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QFrame>
#include <QWidget>

#include <functional>
#include <optional>

class AssetsStore;
class QLabel;
class QLineEdit;
class QMimeData;
class SceneActionBar;
class SceneCardGrid;
class ScenePopover;

// The rename text every rename panel opens with: with "-uiTestMockLogin", the
// argument after "-uiTestSceneRenameText" whatever it holds; else none.
std::optional<QString> sceneRenamePresetFrom(const QStringList &arguments);
// The process's preset, worked out once.
std::optional<QString> sceneRenamePreset();

// The scene tab of the assets section: an error line, a grid of the upload
// tile and one painted card per scene, and a footer that counts the scenes.
// The tile takes a picked or dropped PNG or JPEG file and follows the
// store's scene upload; each card shows its thumbnail, standardization state
// and default accounts. A card that is hovered or busy carries an action bar
// (a widget floating over the foot of its thumbnail) to make it an account's
// default scene, rename it, or delete it with a second press.
class SceneGridView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SceneGridView)

public:
    // scriptedMode: the period's mode (no picture is loaded in the scripted one).
    SceneGridView(AssetsStore *store, PickSceneFile pickFile, bool scriptedMode, QWidget *parent = nullptr,
                  std::optional<QString> renamePreset = sceneRenamePreset());
    ~SceneGridView() override;

    // Interaction state (scene ids).
    std::optional<quint64> pendingDelete() const { return m_pendingDelete; }
    std::optional<quint64> pickingDefaultFor() const { return m_pickingDefaultFor; }
    std::optional<quint64> renamingCard() const { return m_renamingCard; }
    QString renameDraft() const { return m_renameDraft; }
    std::optional<quint64> hoveredCard() const { return m_hoveredCard; }

    // Texts.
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

    SceneUploadTile *uploadTile() const { return m_tile; }
    SceneCardGrid *grid() const { return m_grid; }
    int columnCount() const;
    // The action bar over a scene's card, none while the card shows none.
    QWidget *actionBar(quint64 id) const;
    ScenePopover *pickerPopover() const { return m_picker; }
    ScenePopover *renamePopover() const { return m_renamePanel; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void scenesChanged();
    void refreshChrome();
    // Gives a bar to each card that shows one (hovered, armed, picking or
    // renaming) and places the bars over their cards.
    void refreshBars();
    SceneActionBar *barFor(quint64 id) const;
    void openPicker(quint64 id);
    void openRenamePanel(quint64 id);
    void refreshRenameHint();
    std::optional<int> positionOf(quint64 id) const;

    Lifetime m_lifetime;
    QPointer<AssetsStore> m_store;
    PickSceneFile m_pickFile;
    std::optional<QString> m_renamePreset;

    std::optional<quint64> m_pendingDelete;
    std::optional<quint64> m_pickingDefaultFor;
    std::optional<quint64> m_renamingCard;
    QString m_renameDraft;
    std::optional<quint64> m_hoveredCard;

    QWidget *m_error = nullptr;
    QLabel *m_errorText = nullptr;
    SceneCardGrid *m_grid = nullptr;
    SceneUploadTile *m_tile = nullptr;
    QLabel *m_footer = nullptr;
    // Made as cards need them and kept: usually one, for the hovered card.
    QList<SceneActionBar *> m_bars;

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

Q_SIGNALS:
    // Hidden while it was about a card.
    void dismissed(quint64 cardId);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    std::optional<quint64> m_cardId;
};

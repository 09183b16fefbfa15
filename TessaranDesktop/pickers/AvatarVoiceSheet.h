#pragma once

#include "ui/Sheet.h"
#include "pickers/AvatarPickerModel.h"
#include "pickers/MaterialPickers.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class AssetsStore;
class LabelButton;
class QAbstractButton;
class QGridLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;

// The avatar picker sheet of one launch row: the user's digital humans in a
// three-column grid (ready ones can be picked), "+ 现场录音色" for the picked
// one (the materials sheet, after which the list is read again), and the save
// of the pick as the account's default. Window-modal; the opening load starts
// when it is shown. Covers are requested only for tiles that get painted.
class AvatarVoiceSheet final : public Sheet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarVoiceSheet)

public:
    using MakeAssets = std::function<std::shared_ptr<AssetsStore>()>;

    // Takes ownership of model. makeAssets gives the sheet the period's
    // assets store, asked for on first use; openMaterials opens the
    // materials sheet (none: "+ 现场录音色" opens nothing); scriptedMode is
    // the period's mode (no cover picture loads in the scripted one).
    AvatarVoiceSheet(AvatarPickerModel *model, MakeAssets makeAssets, MaterialsSheetOpener openMaterials,
                     bool scriptedMode, QWidget *parent = nullptr);
    ~AvatarVoiceSheet() override;

    AvatarPickerModel *model() const { return m_model; }
    // The sheet's assets store (null until first asked for).
    const std::shared_ptr<AssetsStore> &assets() const { return m_assets; }
    QDialog *materialsSheet() const { return m_materials; }
    // Tiles whose cover picture has been asked for.
    int coversRequested() const { return m_coversRequested; }
    void noteCoverRequested() { ++m_coversRequested; }

    void openRecorder();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void rebuildGrid();
    void appendTiles();
    // Tiles in view ask for their cover picture (after layout, on a later turn).
    void scheduleCovers();

    AvatarPickerModel *m_model;
    MakeAssets m_makeAssets;
    MaterialsSheetOpener m_openMaterials;
    bool m_scriptedMode;
    std::shared_ptr<AssetsStore> m_assets;
    QPointer<QDialog> m_materials;
    int m_coversRequested = 0;

    QStackedWidget *m_body = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_emptyPage = nullptr;
    QScrollArea *m_scroll = nullptr;
    QGridLayout *m_grid = nullptr;
    QList<AvatarItem> m_builtItems;
    quint64 m_builtPicked = 0;
    int m_tilesBuilt = 0;
    QList<QPointer<QAbstractButton>> m_tiles;
    quint64 m_gridGeneration = 0;
    bool m_coversScheduled = false;
    QLabel *m_errorLine = nullptr;
    LabelButton *m_addVoice = nullptr;
    QLabel *m_addNote = nullptr;
    LabelButton *m_save = nullptr;
};

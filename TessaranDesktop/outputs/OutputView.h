#pragma once

#include "board/VideoPlayTarget.h"
#include "client/Lifetime.h"
#include "outputs/OutputItem.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class LabelButton;
class NoticeBand;
class OutputCardGrid;
class OutputStore;
class OutputSymbolButton;
class QAbstractButton;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class SegmentedControl;
class QVBoxLayout;

// The finished-video screen over the shared outputs store: a header (today
// and all tabs with counts, the auto-download switch, the download folder
// and its change button, the pack download of today's videos), an error
// band and a notice band when the store holds texts for them, and one of
// the card grid, the loading panel (only before the first load and while
// nothing is listed) and the empty panel. A card's preview plays in the
// player sheet, window-modal. Each showing starts the store's poll and
// one refresh, both carried by the store.
class OutputView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutputView)

public:
    // Runs instead of the built-in folder chooser.
    using ChangeFolder = std::function<void()>;
    // The folder chooser: the chosen folder, or none.
    using FolderPicker = std::function<std::optional<QString>(QWidget *parent)>;
    // Makes the player sheet for a target (not yet shown).
    using SheetFactory = std::function<QDialog *(const VideoPlayTarget &target, QWidget *parent)>;

    // scriptedMode: the period's mode (no avatar picture loads in the
    // scripted one).
    OutputView(OutputStore *store, bool scriptedMode, ChangeFolder onChangeFolder = {}, QWidget *parent = nullptr);
    ~OutputView() override;

    // Test seams; by default pickOutputFolder with the process's arguments
    // and VideoPlayerSheet without a failure callback.
    void setFolderPicker(FolderPicker picker);
    void setSheetFactory(SheetFactory factory);

    // The video in the player sheet.
    const std::optional<VideoPlayTarget> &playing() const { return m_playing; }
    QDialog *playerSheet() const { return m_sheet; }
    // The preview's action: plays the item when it has a play target.
    void playPreview(const OutputItem &item);
    // The change-folder button's action.
    void changeFolder();

    OutputCardGrid *grid() const { return m_grid; }
    // True while the header is one row.
    bool oneRowHeader() const { return m_oneRow; }
    // Today's items not yet downloaded, as last rendered.
    int pendingToday() const { return m_pendingToday; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildHeader(QVBoxLayout *column);
    QWidget *buildErrorBand();
    QWidget *buildNoticeBand();
    void arrangeHeader();
    void renderItems();
    void renderHeader();
    void renderTabs();
    void renderToggle();
    void renderFolder();
    void renderError();
    void renderNotice();
    void renderContent();
    void closeSheet();

    Lifetime m_lifetime; // first: ended before anything else goes
    QPointer<OutputStore> m_store;
    ChangeFolder m_onChangeFolder;
    FolderPicker m_pickFolder;
    SheetFactory m_sheetFactory;
    std::optional<VideoPlayTarget> m_playing;
    QPointer<QDialog> m_sheet;

    QWidget *m_header = nullptr;
    QHBoxLayout *m_firstRow = nullptr;
    QHBoxLayout *m_secondRow = nullptr;
    bool m_oneRow = true;
    bool m_arranged = false;
    SegmentedControl *m_tabSwitch = nullptr;
    QAbstractButton *m_toggle = nullptr;
    QLabel *m_folder = nullptr;
    LabelButton *m_changeFolder = nullptr;
    OutputSymbolButton *m_pack = nullptr;

    NoticeBand *m_errorBand = nullptr;
    NoticeBand *m_noticeBand = nullptr;

    QStackedWidget *m_content = nullptr;
    OutputCardGrid *m_grid = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyTitle = nullptr;
    int m_pendingToday = 0;
};

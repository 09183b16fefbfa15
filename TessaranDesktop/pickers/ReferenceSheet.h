#pragma once

#include "board/VideoPlayerSheet.h"
#include "ui/Sheet.h"
#include "pickers/ReferencePickerModel.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;
class SegmentedControl;
class VideoPlayerSheet;

// The reference picker sheet of one launch row: a header with the account,
// the video / scene side switch with its description, the history, bench
// and link tabs of the video side, the scene side with its upload, the
// footnote and the error line. It renders its model and forwards taps; the
// benchmark preview plays in the shared player sheet. Window-modal; the
// opening load starts when it is shown.
class ReferenceSheet final : public Sheet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReferenceSheet)

public:
    // Opens the player of a benchmark preview over the sheet.
    using OpenPlayer = std::function<QDialog *(const VideoPlayTarget &target, QWidget *parent)>;

    // Takes ownership of model.
    // clock: the period's (the preview sheet's).
    // scriptedMode: the period's mode (no cover picture loads in the
    // scripted one). openPlayer: none is the shared VideoPlayerSheet, whose
    // failure the sheet does not follow.
    ReferenceSheet(ReferencePickerModel *model, Clock &clock, bool scriptedMode, QWidget *parent = nullptr,
                   OpenPlayer openPlayer = {});
    ~ReferenceSheet() override;

    ReferencePickerModel *model() const { return m_model; }
    // The open preview player (null when none).
    QDialog *player() const { return m_player; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void refreshPlayer();
    QWidget *buildHistoryPage();
    QWidget *buildBenchPage();
    void addBenchAccounts(QVBoxLayout *column, QWidget *host);
    QWidget *makeBenchVideoCell(const BenchVideoItem &video, int index, QWidget *parent);
    QWidget *buildScenePage();
    QWidget *buildLinkPage();
    QWidget *wrapScroll(QWidget *content, const QString &name);
    void replacePage(QWidget *&slot, QWidget *page);

    ReferencePickerModel *m_model;
    Clock &m_clock;
    bool m_scriptedMode;
    OpenPlayer m_openPlayer;
    QList<QAbstractButton *> m_sideButtons;
    SegmentedControl *m_tabBar = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_historyPage = nullptr;
    QWidget *m_benchPage = nullptr;
    QWidget *m_scenePage = nullptr;
    QWidget *m_linkPage = nullptr;
    QLineEdit *m_linkInput = nullptr;
    QAbstractButton *m_linkGo = nullptr;
    QLabel *m_errorLine = nullptr;
    QPointer<QDialog> m_player;
    std::optional<VideoPlayTarget> m_playerTarget;
};

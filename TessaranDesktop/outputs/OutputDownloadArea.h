#pragma once

#include "outputs/OutputItem.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class OutputStore;
class ProgressBar;
class QAbstractButton;
class QLabel;

// The bottom of an output card: status text, progress and buttons that
// follow the item's download state. Pause and resume go to the store's
// download manager, copy and open folder to the store, download and
// re-download to OutputStore::download. Identifiers are "output.card." + n
// + ".pause" / ".copy" / ".open" / ".download"; they follow setIndex.
// The content is rebuilt when the state's kind changes; a new fraction
// only moves the bar and the text.
class OutputDownloadArea final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutputDownloadArea)

public:
    OutputDownloadArea(OutputStore *store, QWidget *parent = nullptr);

    // The item's state and the store's auto-download setting, as they are now.
    void setItem(const OutputItem &item, int index, bool autoDownload);
    void setIndex(int index);

    // The status text shown (progress row, done text or failure line).
    QString statusText() const;
    ProgressBar *progressBar() const { return m_bar; }

private:
    void rebuild();
    void dropContent();
    void buildProgress(QWidget *host);
    void buildDone(QWidget *host);
    void buildFailed(QWidget *host);
    // The copy and download buttons of the content.
    QAbstractButton *makeCopyButton(QWidget *host);
    QAbstractButton *makeDownloadButton(const QString &title, QWidget *host);
    void renameButtons();
    void addButton(QAbstractButton *button, const QString &part);
    // Acts on the store with the item's task id when button is clicked (not
    // once the store is gone).
    void whenClicked(QAbstractButton *button, std::function<void(OutputStore &, const QString &)> act);

    QPointer<OutputStore> m_store;
    QString m_taskId;
    DownloadState m_state;
    std::optional<DownloadState::Kind> m_builtKind;
    QString m_builtMessage;
    bool m_autoDownload = true;
    int m_index = 0;

    QWidget *m_content = nullptr;
    ProgressBar *m_bar = nullptr;
    QLabel *m_status = nullptr;
    QList<std::pair<QPointer<QAbstractButton>, QString>> m_buttons;
};

#pragma once

#include <QString>

#include <memory>

class OutputStore;
class TextClipboard;

// The outputs store's actions on one item, by task id: download it (or all
// of today's), show its file in the file manager, copy its script. Held by
// OutputStore, which answers for them; it reads the store's items and
// queues downloads and notices through the store's public operations.
class OutputActions final
{
    Q_DISABLE_COPY_MOVE(OutputActions)

public:
    // clipboard: where scripts are copied to.
    OutputActions(OutputStore &store, std::shared_ptr<TextClipboard> clipboard);
    ~OutputActions();

    void download(const QString &taskId);
    void downloadTodayAll();
    void showInFinder(const QString &taskId);
    void copyScript(const QString &taskId);

private:
    OutputStore &m_store;
    std::shared_ptr<TextClipboard> m_clipboard;
};

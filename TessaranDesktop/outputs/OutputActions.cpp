/*
 * Carries out what the user asks of one finished video, or of today's videos together: queue a
 * download, show the folder, copy the script. Items are looked up in the store by task id at the
 * moment of the call, so an id that has gone does nothing, except for the copy, which tells the
 * user. Outcomes the user should read go out through the store's notices.
 */
#include "outputs/OutputActions.h"

#include "client/Graphemes.h"
#include "client/TextClipboard.h"
#include "outputs/OutputStore.h"

#include <QDir>
#include <QFileInfo>

OutputActions::OutputActions(OutputStore &store, std::shared_ptr<TextClipboard> clipboard)
    : m_store(store)
    , m_clipboard(std::move(clipboard))
{
}

OutputActions::~OutputActions() = default;

void OutputActions::download(const QString &taskId)
{
    if (const OutputItem *item = m_store.findItem(taskId)) {
        // findItem returns a pointer, so the item is copied first and the queued request does not
        // depend on that pointer staying valid.
        const OutputItem copy = *item;
        m_store.enqueueDownload(copy);
    }
}

void OutputActions::downloadTodayAll()
{
    const QList<OutputItem> items = m_store.todayItems();
    for (const OutputItem &item : items)
        m_store.enqueueDownload(item);
}

void OutputActions::showInFinder(const QString &taskId)
{
    const OutputItem *item = m_store.findItem(taskId);
    if (!item)
        return;
    QString target;
    const auto state = m_store.downloads().state(taskId);
    // A finished download counts only while its file is still on disk; after a move or deletion
    // the destination folder is opened instead.
    if (state && state->isDone() && !state->path().isEmpty() && QFileInfo(state->path()).isFile()) {
        target = state->path();
    } else {
        target = QFileInfo(m_store.destinationPath(*item)).absolutePath();
        QDir().mkpath(target); // a failure is ignored: the file manager is asked anyway
    }
    if (!m_store.revealInFinder)
        return;
    // Without a file manager or any program that opens folders the user is
    // told where the video is.
    OutputStore *store = &m_store;
    // The answer may come after the store has gone, so alive is tested before the raw pointer is
    // used.
    m_store.revealInFinder(target, [store, alive = m_store.lifetimeGuard(), target] {
        if (alive)
            store->setFailureNotice(OutputStore::folderNotShownText(target));
    });
}

void OutputActions::copyScript(const QString &taskId)
{
    const OutputItem *item = m_store.findItem(taskId);
    if (!item) {
        m_store.setFailureNotice(QStringLiteral("这条成片刚被刷新掉了,请重新点一次"));
        return;
    }
    const QString text = item->scriptText.isEmpty() ? item->title : item->scriptText;
    if (text.isEmpty()) {
        m_store.setFailureNotice(QStringLiteral("这条成片没有文案可复制"));
        return;
    }
    m_clipboard->copy(text);
    m_store.setNotice(QStringLiteral("文案已复制(") + QString::number(graphemeCount(text))
                      + QStringLiteral(" 字),粘到剪辑软件里就行"));
}

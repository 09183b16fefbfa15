// The settings of the outputs store and its per-item actions.

#include "outputs/OutputStore.h"

#include "client/Graphemes.h"
#include "client/TextClipboard.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

void OutputStore::setAutoDownload(bool on)
{
    // An unchanged value returns early, so it is neither saved nor announced, and setting on to on
    // does not run autoDownloadAll again.
    if (m_autoDownload == on)
        return;
    m_autoDownload = on;
    m_defaults.setValue(autoDownloadKey, on);
    Q_EMIT autoDownloadChanged();
    // This runs after the member, the saved setting and the signal, so listeners already see the
    // new value. Switching off starts nothing here.
    if (on)
        autoDownloadAll();
}

void OutputStore::setGroupByAccount(bool on)
{
    if (m_groupByAccount == on)
        return;
    m_groupByAccount = on;
    m_defaults.setValue(groupByAccountKey, on);
    Q_EMIT groupByAccountChanged();
}

void OutputStore::setRoot(const QString &folderPath)
{
    if (folderPath.isEmpty())
        return;
    // Both spellings are reduced to one before the comparison: with the root at /a/b, choosing
    // /a/b/ or /a/./b gives /a/b again and changes nothing.
    const QString cleaned = QDir::cleanPath(QFileInfo(folderPath).absoluteFilePath());
    if (cleaned == m_root)
        return;
    m_root = cleaned;
    m_defaults.setValue(rootPathKey, cleaned);
    Q_EMIT rootChanged();
}

QString OutputStore::abbreviatedHomePath(const QString &path, const QString &home)
{
    // The added slash keeps a sibling folder from matching. With home /home/me, /home/me/v becomes
    // ~/v but /home/media stays whole. An empty home has to be ruled out, or any absolute path
    // would match.
    if (!home.isEmpty() && (path == home || path.startsWith(home + QLatin1Char('/'))))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QString OutputStore::folderLayoutText() const
{
    const QString p = abbreviatedHomePath(m_root, QDir::cleanPath(QDir::homePath()));
    if (!m_groupByAccount)
        return p + QLatin1Char('/');
    return p + QStringLiteral("/〈完成日期〉/〈账号名〉/");
}

void OutputStore::download(const QString &taskId)
{
    if (const OutputItem *item = findItem(taskId)) {
        // The copy keeps the item valid even if queueing changes the list that findItem points
        // into.
        const OutputItem copy = *item;
        enqueueDownload(copy);
    }
}

void OutputStore::downloadTodayAll()
{
    const TodayBounds bounds = todayBounds();
    // The loop walks its own copy of the list, and the day's bounds are taken once, so midnight
    // passing midway does not split the selection.
    const QList<OutputItem> items = m_items;
    for (const OutputItem &item : items) {
        if (isToday(item, bounds))
            enqueueDownload(item);
    }
}

void OutputStore::showInFinder(const QString &taskId)
{
    const OutputItem *item = findItem(taskId);
    if (!item)
        return;
    QString target;
    const auto state = m_downloads->state(taskId);
    // The file itself is the target only while it still exists on disk; a finished download that
    // was since deleted falls back to its destination folder.
    if (state && state->isDone() && !state->path().isEmpty() && QFileInfo(state->path()).isFile()) {
        target = state->path();
    } else {
        target = QFileInfo(destinationPath(*item)).absolutePath();
        QDir().mkpath(target); // a failure is ignored: the file manager is asked anyway
    }
    if (!revealInFinder)
        return;
    // Without a file manager or any program that opens folders the user is
    // told where the video is.
    revealInFinder(target, [this, alive = m_lifetime.guard(), target] {
        // The callback may run after the store is gone, so the guard is checked before the store
        // is touched.
        if (alive)
            setNotice(folderNotShownText(target));
    });
}

QString OutputStore::folderNotShownText(const QString &path)
{
    return QStringLiteral("没找到能打开文件夹的程序,成片在 ")
        + abbreviatedHomePath(path, QDir::cleanPath(QDir::homePath()));
}

void OutputStore::copyScript(const QString &taskId)
{
    const OutputItem *item = findItem(taskId);
    if (!item) {
        setNotice(QStringLiteral("这条成片刚被刷新掉了,请重新点一次"));
        return;
    }
    const QString text = item->scriptText.isEmpty() ? item->title : item->scriptText;
    if (text.isEmpty()) {
        setNotice(QStringLiteral("这条成片没有文案可复制"));
        return;
    }
    m_clipboard->copy(text);
    setNotice(QStringLiteral("文案已复制(") + QString::number(graphemeCount(text))
              + QStringLiteral(" 字),粘到剪辑软件里就行"));
}

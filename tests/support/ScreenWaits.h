#pragma once

#include "client/OnWorker.h"
#include "support/Settle.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThreadPool>
#include <QWidget>

#include <algorithm>
#include <functional>

// Waits for a window to show what it has loaded, for checks that look at a
// whole screen (its geometry, its keyboard order): a screen looked at while
// its answers, pictures and the rows made for them are still on their way
// passes or fails by chance. Screens show that they load (a loading row, a
// skeleton, a "读取中…" line) and the program's work ends: once neither is
// left, what the screen shows is what it loaded.
namespace ScreenWaits {

namespace Detail {

// The widget's objectName path from top (class names for unnamed steps).
inline QString pathFrom(const QWidget *top, const QWidget *w)
{
    QStringList steps;
    for (const QWidget *at = w; at && at != top; at = at->parentWidget())
        steps.prepend(at->objectName().isEmpty() ? QString::fromLatin1(at->metaObject()->className()) : at->objectName());
    return steps.join(QLatin1Char('/'));
}

// An objectName that names a loading indicator: one of its dot-separated
// parts is "loading", "loadingMore", "searching", "skeleton" or "spinner".
inline bool namesLoading(const QString &objectName)
{
    static const QRegularExpression part(QStringLiteral("(^|\\.)(loading|loadingMore|searching|skeleton|spinner)(\\.|$)"));
    return !objectName.isEmpty() && part.match(objectName).hasMatch();
}

// A text saying that something is being read: "正在加载…", "读取中…",
// "载入中…", "素材套加载中" (not the square's steady "滚到底自动加载中").
inline bool saysLoading(const QString &text)
{
    static const QRegularExpression words(QStringLiteral("正在加载|正在读取|读取中|载入中|(?<!自动)加载中"));
    return !text.isEmpty() && words.match(text).hasMatch();
}

} // namespace Detail

// The signs of loading that top shows: each visible widget under it (top
// too) named as a loading indicator, and each visible label, or widget read
// out to assistive technology, saying that it is loading; by their paths
// from top. A widget whose path contains one of `expected` is left out (a
// screen that shows a load on purpose).
inline QStringList loadingShown(const QWidget *top, const QStringList &expected = {})
{
    QStringList shown;
    QList<const QWidget *> widgets{top};
    for (const QWidget *w : top->findChildren<QWidget *>())
        widgets.append(w);
    for (const QWidget *w : std::as_const(widgets)) {
        if (!w->isVisible())
            continue;
        const auto *label = qobject_cast<const QLabel *>(w);
        const bool loading = Detail::namesLoading(w->objectName()) || Detail::saysLoading(w->accessibleName())
            || (label && Detail::saysLoading(label->text()));
        if (!loading)
            continue;
        const QString path = Detail::pathFrom(top, w);
        const bool meant = std::any_of(expected.cbegin(), expected.cend(),
                                       [&path](const QString &name) { return path.contains(name); });
        if (!meant)
            shown.append(path + (label ? QStringLiteral(" \"") + label->text() + QLatin1Char('"') : QString()));
    }
    return shown;
}

// A visible widget under top (top too) whose objectName matches the
// pattern whole.
inline QWidget *shownNamed(QWidget *top, const QString &pattern)
{
    const QRegularExpression name(QRegularExpression::anchoredPattern(pattern));
    if (top->isVisible() && name.match(top->objectName()).hasMatch())
        return top;
    for (QWidget *w : top->findChildren<QWidget *>(name)) {
        if (w->isVisible())
            return w;
    }
    return nullptr;
}

// A visible item view under top named so whose model holds rows.
inline bool rowsShown(QWidget *top, const QString &pattern)
{
    const auto *view = qobject_cast<QAbstractItemView *>(shownNamed(top, pattern));
    return view && view->model() && view->model()->rowCount() > 0;
}

// The program has nothing left to do now: no job of its worker pools runs
// or waits to hand its result back, and the main thread's posted events,
// deferred deletions and due timers ran out (Settle::drain).
inline bool idleNow()
{
    if (!Settle::drain())
        return false;
    for (QThreadPool *pool : {&workerPool(), &decodePool(), &largeDecodePool()}) {
        if (pool->activeThreadCount() > 0)
            return false;
    }
    return workerJobsAwaited() == 0;
}

// Waits until top shows no loading (but the expected), shows what `shows`
// says it must, and the program is idle, all at two checks in a row with the
// loop's turns and a pause between them (a timer of a few milliseconds has
// had its turn). False, with a warning naming what top still showed loading,
// when that is not so within timeoutMs.
inline bool untilLoaded(QWidget *top, const std::function<bool()> &shows, int timeoutMs,
                        const QStringList &expected = {})
{
    int quiet = 0;
    const auto loaded = [&] {
        const bool now = top && loadingShown(top, expected).isEmpty() && (!shows || shows()) && idleNow();
        quiet = now ? quiet + 1 : 0;
        return quiet >= 2;
    };
    if (QTest::qWaitFor(loaded, timeoutMs))
        return true;
    if (!top) {
        qWarning("no screen to wait for");
        return false;
    }
    const QStringList still = loadingShown(top, expected);
    qWarning("%s did not finish loading: %s%s", qPrintable(Detail::pathFrom(nullptr, top)),
             still.isEmpty() ? "no loading shown" : qPrintable(still.join(QStringLiteral(", "))),
             shows && !shows() ? ", not showing what it must" : "");
    return false;
}

} // namespace ScreenWaits

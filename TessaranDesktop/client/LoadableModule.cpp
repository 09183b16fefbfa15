/*
 * Finds a module file in a short list of folders, loads it with QLibrary and resolves a function
 * in it by name. The outcome for each file name is kept in a static map under a mutex, so the
 * folders are searched once per name and later calls only resolve.
 */
#include "client/LoadableModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <map>
#include <memory>

namespace {

QStringList moduleFolders()
{
    QStringList folders;
    if (QCoreApplication::instance()) {
        const QString programDir = QCoreApplication::applicationDirPath();
        folders << programDir << QDir(programDir).filePath(QStringLiteral(TESSARAN_MODULE_INSTALL_DIR));
    }
#ifdef TESSARAN_MODULE_BUILD_DIR
    folders << QStringLiteral(TESSARAN_MODULE_BUILD_DIR);
#endif
    return folders;
}

} // namespace

QFunctionPointer loadableModuleFunction(const QString &moduleFile, const char *function)
{
    static QMutex lock;
    // None: looked for, not found. A QLibrary going does not unload its
    // library: what was resolved stays valid until the program ends.
    static std::map<QString, std::unique_ptr<QLibrary>> opened;
    const QMutexLocker locker(&lock);
    auto found = opened.find(moduleFile);
    if (found == opened.end()) {
        std::unique_ptr<QLibrary> library;
        for (const QString &folder : moduleFolders()) {
            const QString path = QDir(folder).filePath(moduleFile);
            if (!QFileInfo::exists(path))
                continue;
            auto candidate = std::make_unique<QLibrary>(path);
            if (candidate->load()) {
                library = std::move(candidate);
                break;
            }
            // A file that exists but fails to load does not end the search: the next folder is
            // still tried.
            qWarning("the module %s did not load: %s", qPrintable(path), qPrintable(candidate->errorString()));
        }
        if (!library)
            qWarning("the module %s was not found", qPrintable(moduleFile));
        // A failed search is stored too, as a null pointer, so later calls for that name return
        // null without searching or warning again.
        found = opened.emplace(moduleFile, std::move(library)).first;
    }
    return found->second ? found->second->resolve(function) : nullptr;
}

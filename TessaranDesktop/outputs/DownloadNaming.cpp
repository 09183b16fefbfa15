#include "outputs/DownloadNaming.h"

#include "client/DateFormat.h"
#include "client/Graphemes.h"
#include "client/PrivateTempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>

namespace DownloadNaming {

namespace {

bool isForbidden(char32_t c)
{
    switch (c) {
    case U'/':
    case U'\\':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
    case 0:
        return true;
    default:
        break;
    }
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

QString replaceForbidden(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (isForbidden(c))
            out.append(QLatin1Char('_'));
        else
            out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

// A dot or any space character (U+3000 and the other Unicode spaces
// included). All of them are single UTF-16 units.
bool isDotOrSpace(QChar c)
{
    return c == QLatin1Char('.') || c.isSpace();
}

// Removes dots and space characters at both ends, together, so that no
// mixture of them ("..\u3000..") survives. Removing them one unit at a time
// removes whole characters: none of them continues a longer cluster.
QString stripDotsAndSpaces(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && isDotOrSpace(text.at(end - 1)))
        --end;
    qsizetype start = 0;
    while (start < end && isDotOrSpace(text.at(start)))
        ++start;
    return text.mid(start, end - start);
}

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

} // namespace

QString unnamedComponent()
{
    return QStringLiteral("未标注账号");
}

std::optional<QString> outputsRootPath(const QStringList &arguments,
                                       const std::function<std::optional<QString>()> &privateFolder)
{
    if (arguments.contains(QStringLiteral("-uiTestMockLogin"))) {
        const std::optional<QString> base = privateFolder ? privateFolder() : std::nullopt;
        if (!base)
            return std::nullopt;
        return QDir(*base).filePath(QStringLiteral("tessaran-uitest-outputs/Quellit"));
    }
    QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (movies.isEmpty())
        movies = QDir::home().filePath(QStringLiteral("Movies"));
    return QDir(movies).filePath(QStringLiteral("Quellit"));
}

QString outputDayFolderName(const QDateTime &date)
{
    return makeDateFormatter(QStringLiteral("yyyy-MM-dd")).format(date);
}

QString sanitizeFileNameComponent(const std::optional<QString> &text)
{
    if (!text)
        return unnamedComponent();
    QString s = stripDotsAndSpaces(replaceForbidden(*text));
    if (graphemeCount(s) > 60)
        s = leftGraphemes(s, 60);
    // The cuts can leave dots or spaces at the end again.
    s = stripDotsAndSpaces(cutToUtf8Bytes(s, kMaxNameBytes));
    // Never ".", ".." or a hidden name: stripping leaves no leading dot.
    if (s.isEmpty())
        return unnamedComponent();
    return s;
}

QString outputFileExtension(const QString &videoURL)
{
    const QString fallback = QStringLiteral("mp4");
    const QUrl url(videoURL, QUrl::StrictMode);
    if (!url.isValid() || videoURL.isEmpty())
        return fallback;
    const QString path = url.path(QUrl::FullyDecoded);
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // A name that only begins with a dot (".mp4") has no extension.
    if (dot <= 0)
        return fallback;
    const QString ext = last.mid(dot + 1);
    // ASCII letters and digits only: the name's byte budget counts on an
    // extension of at most five bytes.
    if (ext.isEmpty() || ext.size() > 5 || !std::all_of(ext.cbegin(), ext.cend(), isAsciiLetterOrDigit))
        return fallback;
    return ext.toLower();
}

QString outputFileName(const QString &title, const QString &taskId, const QString &videoURL)
{
    QString name = sanitizeFileNameComponent(title);
    if (name == unnamedComponent())
        name = QStringLiteral("成片");
    if (graphemeCount(name) > 40)
        name = leftGraphemes(name, 40);
    QString id = sanitizeFileNameComponent(taskId);
    const QString tail = QLatin1Char('.') + outputFileExtension(videoURL);

    const auto bytes = [](const QString &s) { return s.toUtf8().size(); };
    const qsizetype fixed = 1 + bytes(tail); // "-" and ".ext"
    if (bytes(name) + bytes(id) + fixed <= kMaxNameBytes)
        return name + QLatin1Char('-') + id + tail;
    // The title gives way first, down to a short head of it; then the task id.
    const QString shortest = [&] {
        const QString head = cutToUtf8Bytes(name, 16);
        return head.isEmpty() ? QStringLiteral("成片") : head;
    }();
    const qsizetype titleRoom = kMaxNameBytes - fixed - bytes(id);
    if (titleRoom >= bytes(shortest)) {
        name = cutToUtf8Bytes(name, titleRoom);
    } else {
        name = shortest;
        id = cutToUtf8Bytes(id, kMaxNameBytes - fixed - bytes(name));
        if (id.isEmpty())
            id = QStringLiteral("_");
    }
    return name + QLatin1Char('-') + id + tail;
}

bool isInsideFolder(const QString &folder, const QString &path)
{
    if (!QDir::isAbsolutePath(folder) || !QDir::isAbsolutePath(path))
        return false;
    const QString f = QDir::cleanPath(folder);
    const QString p = QDir::cleanPath(path);
    const QString prefix = f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/');
    return p.size() > prefix.size() && p.startsWith(prefix);
}

bool fileHasContent(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.size() > 0;
}

} // namespace DownloadNaming

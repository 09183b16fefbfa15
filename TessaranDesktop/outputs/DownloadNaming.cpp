#include "outputs/DownloadNaming.h"

#include "client/DateFormat.h"
#include "client/Graphemes.h"
#include "client/PrivateTempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextBoundaryFinder>
#include <QUrl>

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

bool isDotOrSpace(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char(' ');
}

// Removes dots and spaces at both ends. Both are single-unit characters that
// never start or end a longer cluster except as its own first unit, so
// removing them one unit at a time removes whole characters.
QString stripDotsAndSpaces(QString text)
{
    while (!text.isEmpty() && isDotOrSpace(text.back()))
        text.chop(1);
    qsizetype start = 0;
    while (start < text.size() && isDotOrSpace(text.at(start)))
        ++start;
    return text.mid(start);
}

} // namespace

QString unnamedComponent()
{
    return QStringLiteral("未标注账号");
}

QString outputsRootPath(const QStringList &arguments)
{
    if (arguments.contains(QStringLiteral("-uiTestMockLogin"))) {
        const QString base = privateTempFolder().value_or(privateTempFolderPath());
        return QDir(base).filePath(QStringLiteral("tessaran-uitest-outputs/Quellit"));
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
    QString s = replaceForbidden(*text).trimmed();
    s = stripDotsAndSpaces(s);
    if (graphemeCount(s) > 60)
        s = leftGraphemes(s, 60);
    s = cutToUtf8Bytes(s.trimmed(), kMaxNameBytes);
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
    const QString ext = last.mid(dot + 1).toLower();
    if (ext.isEmpty() || graphemeCount(ext) >= 6)
        return fallback;
    for (const char32_t c : ext.toUcs4()) {
        if (!QChar::isLetterOrNumber(c))
            return fallback;
    }
    return ext;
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

QString cutToUtf8Bytes(const QString &text, qsizetype maxBytes)
{
    if (text.toUtf8().size() <= maxBytes)
        return text;
    if (maxBytes <= 0)
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    qsizetype used = 0;
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        const qsizetype size = QStringView(text).mid(start, end - start).toUtf8().size();
        if (used + size > maxBytes)
            break;
        used += size;
        kept = end;
        start = end;
    }
    return text.left(kept);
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

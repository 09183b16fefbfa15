/*
 * Builds a snapshot address by checking scheme and host on a parsed copy, then editing the
 * original text. The query item goes in ahead of the fragment, since anything after "#" would not
 * reach the server.
 */
#include "client/CoverSnapshot.h"

#include "BuildConfig.h"

#include <QUrl>

namespace CoverSnapshot {

QString bucketHost()
{
    return QString::fromUtf8(BuildConfig::ossBucketHost);
}

std::optional<QString> ossSnapshotURL(const QString &videoURL, int width, const QString &bucket)
{
    if (width < 1 || bucket.isEmpty() || videoURL.isEmpty())
        return std::nullopt;
    const QUrl url(videoURL, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    const QString host = url.host().toLower();
    const QString bucketLower = bucket.toLower();
    // The dot keeps look-alike hosts out: for the bucket "store.host", "eu.store.host" passes and
    // "mystore.host" does not.
    if (host.isEmpty() || (host != bucketLower && !host.endsWith(QLatin1Char('.') + bucketLower)))
        return std::nullopt;

    // Worked on the text itself, so the query the address was signed with
    // stays exactly as it was.
    const qsizetype hash = videoURL.indexOf(QLatin1Char('#'));
    const QString beforeFragment = hash < 0 ? videoURL : videoURL.left(hash);
    const QString fragment = hash < 0 ? QString() : videoURL.mid(hash);
    // Widened before doubling, so a width of 2000000000 gives w_4000000000 rather than overflowing
    // int.
    const QString item = QStringLiteral("x-oss-process=video/snapshot,t_1000,f_jpg,w_")
        + QString::number(qint64(width) * 2) + QStringLiteral(",m_fast");
    QString result = beforeFragment;
    const qsizetype question = beforeFragment.indexOf(QLatin1Char('?'));
    // No query gets "?", "?a=1" gets "&", and text already ending in its first "?" or in "&" needs
    // no separator.
    if (question < 0)
        result += QLatin1Char('?');
    else if (question != beforeFragment.size() - 1 && !beforeFragment.endsWith(QLatin1Char('&')))
        result += QLatin1Char('&');
    result += item + fragment;
    return result;
}

} // namespace CoverSnapshot

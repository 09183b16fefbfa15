/*
 * Judges a URL by its text alone, with no name lookup.
 */
#include "client/SecureURL.h"

#include <QHostAddress>
#include <QString>
#include <QUrl>

bool isHttpsOrLoopbackURL(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host == QLatin1String("localhost"))
        return true;
    // A host name that is not an IP literal parses to a null address, so it is refused over http.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

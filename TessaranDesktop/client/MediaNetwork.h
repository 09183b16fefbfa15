#pragma once

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QObject;

// Images, covers, media and downloads are loaded through their own network
// manager, apart from the API client's: it never carries "Authorization" and
// follows at most kMediaMaxRedirects redirects, none of them from https to
// http. Main thread only.
inline constexpr int kMediaMaxRedirects = 5;
// A media transfer that receives nothing for this long fails (the API
// client's idle timeout).
inline constexpr int kMediaTimeoutMs = 60000;

// A media manager: the redirect rules and idle timeout above, and a request
// for a reserved name fails at once as host not found.
QNetworkAccessManager *newMediaNetworkManager(QObject *parent);

// The process-wide media manager, created on first use and owned by the
// application object.
QNetworkAccessManager &mediaNetworkManager();

// Whether host lies under a top-level name reserved for examples and tests
// ("example", "invalid", "test"), which never names a server.
bool isReservedHostName(const QString &host);

// A GET request for url with the media redirect rules and idle timeout set.
QNetworkRequest mediaRequest(const QUrl &url);

// The address of a text that comes from the server, when it is one the
// program may load: trimmed, a valid URL with the scheme http or https and a
// host. Anything else (no scheme, another scheme, blank) gives none.
std::optional<QUrl> webURL(const QString &text);

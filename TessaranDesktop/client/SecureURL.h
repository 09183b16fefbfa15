#pragma once

class QUrl;

// True when url is valid, has a host and no user info, and is https or plain
// http to "localhost" or a loopback address.
bool isHttpsOrLoopbackURL(const QUrl &url);

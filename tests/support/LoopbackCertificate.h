#pragma once

#include <QSslConfiguration>

// A throw-away certificate authority and a certificate it signed for
// 127.0.0.1 and localhost, made for the loopback test servers only (the
// private key is public: nothing outside a test may trust the authority).
namespace LoopbackCertificate {

// What a loopback TLS server presents: the certificate, its key and the
// authority, HTTP/1.1 only (no protocol offered by ALPN).
QSslConfiguration serverConfiguration();

// Adds the authority to this test process's default TLS configuration, so
// that requests built with it (every request of the code under test) accept
// the loopback servers' certificate, verified as any other: the host name,
// the dates and the chain are still checked. Safe to call more than once.
void trustInThisProcess();

} // namespace LoopbackCertificate

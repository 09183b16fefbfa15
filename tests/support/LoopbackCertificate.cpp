#include "LoopbackCertificate.h"

#include <QSslCertificate>
#include <QSslKey>

namespace {

// Made with openssl: P-256 keys, valid from 2000 to 2100.
constexpr char kAuthorityPem[] = R"(-----BEGIN CERTIFICATE-----
MIIBeTCCAR6gAwIBAgICEAAwCgYIKoZIzj0EAwIwIjEgMB4GA1UEAwwXTG9vcGJh
Y2sgdGVzdCBhdXRob3JpdHkwIBcNMDAwMTAxMDAwMDAwWhgPMjEwMDAxMDEwMDAw
MDBaMCIxIDAeBgNVBAMMF0xvb3BiYWNrIHRlc3QgYXV0aG9yaXR5MFkwEwYHKoZI
zj0CAQYIKoZIzj0DAQcDQgAE+vOT53mzwxEtg25TukMiSNqAbAiuvwZeTzshBwwb
08x4vm74Thm0jV337aH/BJQzDlUxsC/Jk22DFANf6T8f4aNCMEAwDwYDVR0TAQH/
BAUwAwEB/zAOBgNVHQ8BAf8EBAMCAQYwHQYDVR0OBBYEFDbKo0o/7BeiTqSHtP9d
3GuUZqAiMAoGCCqGSM49BAMCA0kAMEYCIQDY14lU4rmH2DFO92dIl2Kj+ogaTCu1
Vw4zvq8mYxK6EwIhAMyM6qyY5phB6zRWjOEQiOpgPRiDFiHCHVgLDWtzRsha
-----END CERTIFICATE-----
)";

constexpr char kServerPem[] = R"(-----BEGIN CERTIFICATE-----
MIIBtzCCAV6gAwIBAgICEAEwCgYIKoZIzj0EAwIwIjEgMB4GA1UEAwwXTG9vcGJh
Y2sgdGVzdCBhdXRob3JpdHkwIBcNMDAwMTAxMDAwMDAwWhgPMjEwMDAxMDEwMDAw
MDBaMBQxEjAQBgNVBAMMCTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49AwEH
A0IABA8SvrQzInkTzGwGt45hSJRqFNtS5cH/kBPfU/TA9GFHrNNw0hC6YArhJ32b
AEYAgSwwayMNnyytIwmSBPl6QFejgY8wgYwwCQYDVR0TBAIwADAaBgNVHREEEzAR
hwR/AAABgglsb2NhbGhvc3QwEwYDVR0lBAwwCgYIKwYBBQUHAwEwDgYDVR0PAQH/
BAQDAgeAMB8GA1UdIwQYMBaAFDbKo0o/7BeiTqSHtP9d3GuUZqAiMB0GA1UdDgQW
BBRZ0/AGA0UTWnbFDz/PA28p4wHhqTAKBggqhkjOPQQDAgNHADBEAiBy4dC79kZK
qVKRYSsLtA94ywRkLkL3IiUenSvpPiBSxgIgYXr0Srgpirj96DdRu9IzSutSg7y3
AFt66qcsAKAlWR0=
-----END CERTIFICATE-----
)";

constexpr char kServerKeyPem[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgXusuPZunyLqBjI4s
D1TLIeb3KlxNQ2GZIGzYigmrZhmhRANCAAQPEr60MyJ5E8xsBreOYUiUahTbUuXB
/5AT31P0wPRhR6zTcNIQumAK4Sd9mwBGAIEsMGsjDZ8srSMJkgT5ekBX
-----END PRIVATE KEY-----
)";

QSslCertificate authority()
{
    return QSslCertificate(QByteArray(kAuthorityPem), QSsl::Pem);
}

} // namespace

QSslConfiguration LoopbackCertificate::serverConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain({QSslCertificate(QByteArray(kServerPem), QSsl::Pem), authority()});
    configuration.setPrivateKey(QSslKey(QByteArray(kServerKeyPem), QSsl::Ec, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // no client certificate
    configuration.setAllowedNextProtocols({});
    return configuration;
}

void LoopbackCertificate::trustInThisProcess()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QSslCertificate ca = authority();
    if (configuration.caCertificates().contains(ca))
        return;
    configuration.addCaCertificate(ca);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

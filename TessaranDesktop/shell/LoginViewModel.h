#pragma once

#include "client/CancelToken.h"
#include "client/Lifetime.h"
#include "client/Clock.h"
#include "client/Lifetime.h"
#include "shell/LoginService.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>

// What the login screen shows.
struct LoginPhase
{
    enum class Kind { Loading, Qr, Scanned, Expired, Failed };

    Kind kind = Kind::Loading;
    QString failure; // the text to show, Failed only

    static LoginPhase loading() { return {Kind::Loading, {}}; }
    static LoginPhase qr() { return {Kind::Qr, {}}; }
    static LoginPhase scanned() { return {Kind::Scanned, {}}; }
    static LoginPhase expired() { return {Kind::Expired, {}}; }
    static LoginPhase failed(QString text) { return {Kind::Failed, std::move(text)}; }

    bool operator==(const LoginPhase &) const = default;
};

// The store behind the login screen: fetches a QR session, shows its code and
// polls its state until the phone confirms, the session expires or the next
// start() replaces the flow. A confirmed sign-in stores the token and then
// signals loggedIn. Main thread only.
class LoginViewModel final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 defaultPollIntervalMs = 2000;
    static inline const QString fetchFailedText = QStringLiteral("获取二维码失败，请点击重试");

    LoginViewModel(std::shared_ptr<LoginService> service, Clock *clock,
                            QObject *parent = nullptr);
    ~LoginViewModel() override;
    Q_DISABLE_COPY_MOVE(LoginViewModel)

    // Cancels the running flow, shows loading without an image and starts a
    // new flow.
    void start();

    const LoginPhase &phase() const { return m_phase; }
    // The current session's code; null while there is none or it did not decode.
    const QImage &qrImage() const { return m_qrImage; }


    // Pause after each poll answer or error.
    qint64 pollIntervalMs() const { return m_pollIntervalMs; }
    void setPollIntervalMs(qint64 ms) { m_pollIntervalMs = std::max<qint64>(0, ms); }

    // The PNG bytes of a strict base64 text (no character outside the
    // alphabet, no line breaks); empty when the text is not one or the bytes
    // are not a PNG.
    static QByteArray decodeQRBytes(const QString &base64);
    // decodeQRBytes read through the safe image decoder; a null image when
    // any step fails. The flow decodes off the main thread.
    static QImage decodeQRImage(const QString &base64);

Q_SIGNALS:
    void phaseChanged();
    void qrImageChanged();
    // Once per completed sign-in, after the token was stored.
    void loggedIn(const QString &token);

private:
    QCoro::Task<void> runFlow(CancelToken token);
    void setPhase(LoginPhase phase);
    void setQRImage(QImage image);

    Lifetime m_lifetime; // first: ended before anything else goes
    std::shared_ptr<LoginService> m_service;
    Clock *m_clock;
    LoginPhase m_phase;
    QImage m_qrImage;
    qint64 m_pollIntervalMs = defaultPollIntervalMs;
    CancelToken m_flow;
};

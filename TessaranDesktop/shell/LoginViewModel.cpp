/*
 * Runs the QR sign-in as a coroutine and publishes its progress as a phase and an image, each with
 * a change signal. A flow fetches a session, decodes its code, then polls until it is confirmed,
 * expired or cancelled. Every resumption after a co_await first checks the lifetime guard and the
 * flow's token, because the object may be gone or a newer flow may own the phase and image by
 * then.
 */
#include "shell/LoginViewModel.h"

#include "client/APIClient.h"
#include "client/APIError.h"
#include "client/KeychainTokenStore.h"
#include "client/SafeImage.h"
#include "client/Spawn.h"

LoginViewModel::LoginViewModel(std::shared_ptr<LoginService> service, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_clock(Clock::required(clock, "LoginViewModel"))
{
}

LoginViewModel::~LoginViewModel()
{
    // Ended first, so a flow that resumes later sees its guard fail and returns without touching
    // members.
    m_lifetime.end();
    m_flow.cancel();
}

void LoginViewModel::start()
{
    // The old flow keeps its own token, so it stays cancelled after m_flow is replaced.
    m_flow.cancel();
    m_flow = CancelToken();
    setPhase(LoginPhase::loading());
    setQRImage(QImage());
    spawn(runFlow(m_flow), "LoginViewModel.flow");
}

QByteArray LoginViewModel::decodeQRBytes(const QString &base64)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 turns characters beyond Latin-1 into "?", which the strict
    // decoding refuses as well.
    if (!decoded || !decoded.decoded.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return QByteArray();
    return decoded.decoded;
}

QImage LoginViewModel::decodeQRImage(const QString &base64)
{
    const QByteArray png = decodeQRBytes(base64);
    return png.isEmpty() ? QImage() : SafeImage::decode(png);
}

void LoginViewModel::setPhase(LoginPhase phase)
{
    if (m_phase == phase)
        return;
    m_phase = std::move(phase);
    Q_EMIT phaseChanged();
}

void LoginViewModel::setQRImage(QImage image)
{
    // Only null to null is silent; replacing one picture with another signals without comparing
    // them.
    if (m_qrImage.isNull() && image.isNull())
        return;
    m_qrImage = std::move(image);
    Q_EMIT qrImageChanged();
}

QCoro::Task<void> LoginViewModel::runFlow(CancelToken token)
{
    const auto alive = m_lifetime.guard();
    // This local reference keeps the service alive across the awaits even if the view model is
    // destroyed meanwhile.
    std::shared_ptr<LoginService> service = m_service;

    std::optional<QRCodeSession> session;
    // Held rather than handled in the catch, so the cancellation check runs before a stale failure
    // can reach the screen.
    std::exception_ptr fetchError;
    try {
        session = co_await service->getQRCode();
    } catch (...) {
        fetchError = std::current_exception();
    }
    // A flow replaced or abandoned meanwhile drops what its call brought back.
    if (!alive || token.isCancelled())
        co_return;
    if (fetchError) {
        setPhase(LoginPhase::failed(APIClient::errorMessage(fetchError, fetchFailedText)));
        co_return;
    }

    // The first answer of the sign-in comes before any authentication: its
    // image is decoded off the main thread by the safe decoder.
    const QByteArray png = decodeQRBytes(session->qrcode);
    QImage image;
    if (!png.isEmpty()) {
        image = co_await SafeImage::decodeOffThread(png);
        if (!alive || token.isCancelled())
            co_return;
    }
    // The image goes in before the phase, so listeners to phaseChanged already find it. An
    // undecodable code leaves it null, and polling goes on.
    setQRImage(std::move(image));
    setPhase(LoginPhase::qr());

    while (!token.isCancelled()) {
        std::optional<QRPollResult> answer;
        bool expired = false;
        try {
            answer = co_await service->pollStatus(session->state, session->secret);
        } catch (const APIError &error) {
            // Other API errors leave this false and are retried after the pause.
            expired = error.isBusiness() && error.code() == LoginService::expiredCode;
        } catch (...) {
            // Any other failure: keep polling.
        }
        if (!alive || token.isCancelled())
            co_return;
        if (expired) {
            setPhase(LoginPhase::expired());
            co_return;
        }
        if (answer && answer->status) {
            const QString &status = *answer->status;
            if (status == QLatin1String("scanned")) {
                if (m_phase.kind == LoginPhase::Kind::Qr)
                    setPhase(LoginPhase::scanned());
            } else if (status == QLatin1String("complete") && answer->token && !answer->token->isEmpty()) {
                const QString loginToken = *answer->token;
                KeychainTokenStore::save(loginToken);
                Q_EMIT loggedIn(loginToken);
                co_return;
            }
        }
        // The pause starts after the answer: at 2000 ms, a poll taking 300 ms puts the next one
        // 2300 ms after its start.
        const bool waited = co_await sleepFor(m_pollIntervalMs, token, m_clock);
        if (!alive || !waited)
            co_return;
    }
}

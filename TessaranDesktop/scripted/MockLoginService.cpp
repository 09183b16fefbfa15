/*
 * Plays a QR sign-in whose progress rests on one counter in the instance. A poll checks for
 * failure first, then for a held code; one that passes both advances the counter, which picks the
 * answer. The state and secret passed in are not compared with those handed out.
 */
#include "scripted/MockLoginService.h"

#include "client/APIError.h"
#include "client/CancelToken.h"
#include "client/LaunchArgs.h"

MockLoginService::Flags MockLoginService::Flags::fromArguments(const QStringList &arguments)
{
    Flags flags;
    flags.holdQR = arguments.contains(QStringLiteral("-uiTestHoldLoginQR"));
    flags.expired = arguments.contains(QStringLiteral("-uiTestLoginExpired"));
    return flags;
}

const MockLoginService::Flags &MockLoginService::Flags::process()
{
    static const Flags flags = fromArguments(processArguments());
    return flags;
}

MockLoginService::MockLoginService(Flags flags)
    : m_flags(flags)
{
}

const MockLoginService::Flags &MockLoginService::flags() const
{
    return m_flags ? *m_flags : Flags::process();
}

QCoro::Task<QRCodeSession> MockLoginService::getQRCode()
{
    auto self = shared_from_this();
    co_await yieldToEventLoop();
    co_return QRCodeSession{sampleQRCode, sampleState, sampleSecret};
}

QCoro::Task<QRPollResult> MockLoginService::pollStatus(QString state, QString secret)
{
    auto self = shared_from_this();
    co_await yieldToEventLoop();
    if (failWith4008 || flags().expired)
        throw APIError::business(LoginService::expiredCode, expiredMessage);
    if (flags().holdQR)
        co_return QRPollResult{QString::fromUtf8("pending"), std::nullopt};
    // Failed and held polls end before this, so they use up no step: after one failed poll the
    // next normal one still counts as 1 and answers "pending".
    ++m_calls;
    if (m_calls == 1)
        co_return QRPollResult{QString::fromUtf8("pending"), std::nullopt};
    if (m_calls == 2)
        co_return QRPollResult{QString::fromUtf8("scanned"), std::nullopt};
    co_return QRPollResult{QString::fromUtf8("complete"), sampleToken};
}

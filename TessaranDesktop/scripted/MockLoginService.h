#pragma once

#include "shell/LoginService.h"

#include <QStringList>

#include <memory>

// The scripted QR sign-in: always the same one-pixel session; polls answer
// "pending", "scanned", then "complete" with a fixed token from the third
// poll on. Answers without the scripted delay (each call still suspends
// once, as a network call would).
class MockLoginService final : public LoginService, public std::enable_shared_from_this<MockLoginService>
{
public:
    // The launch switches that change the scripted answers.
    struct Flags
    {
        bool holdQR = false;  // "-uiTestHoldLoginQR": every poll answers "pending"
        bool expired = false; // "-uiTestLoginExpired": every poll fails with 4008

        static Flags fromArguments(const QStringList &arguments);
        // Read from the process arguments once, on first use.
        static const Flags &process();
    };

    static inline const QString sampleQRCode = QStringLiteral(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGPQz//fAAAEjAIe7jjCfwAAAABJRU5ErkJggg==");
    static inline const QString sampleState = QStringLiteral("mock-state");
    static inline const QString sampleSecret = QStringLiteral("mock-secret");
    static inline const QString sampleToken = QStringLiteral("mock-tok");
    static inline const QString expiredMessage = QStringLiteral("登录会话无效或已过期，请刷新二维码重试");

    // Without flags the process's launch switches apply.
    MockLoginService() = default;
    explicit MockLoginService(Flags flags);

    QCoro::Task<QRCodeSession> getQRCode() override;
    QCoro::Task<QRPollResult> pollStatus(QString state, QString secret) override;

    // Every poll fails as an expired session while set.
    bool failWith4008 = false;
    // Polls counted so far; never reset.
    int calls() const { return m_calls; }

private:
    const Flags &flags() const;

    std::optional<Flags> m_flags;
    int m_calls = 0;
};

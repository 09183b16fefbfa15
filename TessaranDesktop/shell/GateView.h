#pragma once

#include "client/Clock.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class APIClient;
class AppState;
class LoginService;
class LoginView;
class LoginViewModel;
class QStackedLayout;

// The window's content: the QR login view while nobody is signed in, the
// signed-in content once somebody is. Until the stored token has been read
// it shows neither. One login view model serves every sign-in of the
// window's life; its flow starts each time the gate switches to the login
// view. Signing out tears the signed-in content down through the event loop;
// signing in does the same with the login view, made anew at the next
// sign-out.
class GateView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GateView)

public:
    enum class Page { Pending, Login, SignedIn };

    // Makes the signed-in content for one signed-in period.
    using SignedInFactory = std::function<QWidget *(AppState &appState, QWidget *parent)>;

    GateView(AppState &appState, std::shared_ptr<LoginService> loginService, SignedInFactory signedInFactory,
             APIClient &client, Clock *clock, QWidget *parent = nullptr);
    ~GateView() override;

    Page page() const { return m_page; }
    LoginViewModel &loginViewModel() { return *m_loginVM; }
    LoginView *loginView() const { return m_loginView; }
    QWidget *signedInContent() const { return m_signedIn; }

private:
    void sync();
    void showLogin();
    void showSignedIn();

    AppState &m_appState;
    APIClient &m_client;
    SignedInFactory m_signedInFactory;
    LoginViewModel *m_loginVM = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_pending = nullptr;
    LoginView *m_loginView = nullptr;
    QPointer<QWidget> m_signedIn;
    Page m_page = Page::Pending;
};

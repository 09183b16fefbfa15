#include "shell/GateView.h"

#include "client/APIClient.h"
#include "shell/AppState.h"
#include "shell/LoginView.h"
#include "shell/LoginViewModel.h"
#include "shell/SignOut.h"

#include <QStackedLayout>

GateView::GateView(AppState &appState, std::shared_ptr<LoginService> loginService, SignedInFactory signedInFactory,
                   APIClient &client, Clock *clock, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_client(client)
    , m_signedInFactory(std::move(signedInFactory))
{
    setObjectName(QStringLiteral("gate"));
    m_loginVM = new LoginViewModel(std::move(loginService), clock, this);
    // The flow stores the token itself before it signals.
    connect(m_loginVM, &LoginViewModel::loggedIn, &m_appState, [state = &m_appState] { state->setLoggedIn(true); });

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_pending = new QWidget(this);
    m_pending->setObjectName(QStringLiteral("gate.pending"));
    m_stack->addWidget(m_pending);

    connect(&m_appState, &AppState::ready, this, &GateView::sync);
    connect(&m_appState, &AppState::loggedInChanged, this, &GateView::sync);
    sync();
}

GateView::~GateView() = default;

void GateView::sync()
{
    if (!m_appState.isReady())
        return;
    if (m_appState.isLoggedIn())
        showSignedIn();
    else
        showLogin();
}

void GateView::showLogin()
{
    if (m_page == Page::Login)
        return;
    if (m_signedIn) {
        // Torn down on a later turn of the event loop, never inside the
        // signal or request that signed the user out.
        QWidget *content = m_signedIn;
        m_stack->removeWidget(content);
        content->hide();
        content->deleteLater();
        m_signedIn = nullptr;
    }
    if (!m_loginView) {
        m_loginView = new LoginView(*m_loginVM, this);
        m_stack->addWidget(m_loginView);
    }
    m_page = Page::Login;
    m_stack->setCurrentWidget(m_loginView);
    m_loginVM->start();
}

void GateView::showSignedIn()
{
    if (m_page == Page::SignedIn)
        return;
    installUnauthorizedHook(m_client, m_appState);
    if (m_loginView) {
        // Not kept hidden for the signed-in period: a sign-out makes a new
        // one. Deleted on a later turn, never inside the flow that signed in.
        m_stack->removeWidget(m_loginView);
        m_loginView->hide();
        m_loginView->deleteLater();
        m_loginView = nullptr;
    }
    QWidget *content = m_signedInFactory ? m_signedInFactory(m_appState, this) : nullptr;
    if (!content)
        content = new QWidget(this);
    m_signedIn = content;
    m_stack->addWidget(content);
    m_page = Page::SignedIn;
    m_stack->setCurrentWidget(content);
}

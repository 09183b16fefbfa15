/*
 * Chooses the accounts back-end on each call, scripted or HTTP, behind one interface.
 */
#include "accounts/AccountsService.h"

#include "accounts/HTTPAccountsService.h"
#include "client/APIClient.h"
#include "client/LaunchArgs.h"
#include "scripted/MockAccountsService.h"

std::shared_ptr<AccountsService> makeAccountsService()
{
    // The empty-accounts flag is read only inside this branch, so alone it does not select the
    // mock.
    if (isMockLoginRun())
        return MockAccountsService::create(
            MockAccountsService::Options::fromProcess(hasLaunchFlag(QStringLiteral("-uiTestEmptyAccounts"))));
    return std::make_shared<HTTPAccountsService>(APIClient::shared());
}

/*
 * Picks the copywriting back-end: the scripted mock for a mock-login run, otherwise the HTTP one
 * over the shared client.
 */
#include "copywriting/CopywritingService.h"

#include "client/APIClient.h"
#include "client/LaunchArgs.h"
#include "copywriting/HTTPCopywritingService.h"
#include "scripted/MockCopywritingService.h"

std::shared_ptr<CopywritingService> makeCopywritingService()
{
    if (isMockLoginRun())
        return MockCopywritingService::create();
    return std::make_shared<HTTPCopywritingService>(APIClient::shared());
}

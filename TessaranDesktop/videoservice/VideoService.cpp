#include "videoservice/VideoService.h"

#include "client/APIClient.h"
#include "client/LaunchArgs.h"
#include "scripted/MockVideoService.h"
#include "videoservice/HTTPVideoService.h"

std::shared_ptr<VideoService> makeVideoService()
{
    if (isMockLoginRun())
        return MockVideoService::create(MockVideoService::Options::fromProcess());
    return std::make_shared<HTTPVideoService>(APIClient::shared());
}

#include "videoservice/VideoService.h"

#include "client/APIClient.h"
#include "videoservice/HTTPVideoService.h"

std::shared_ptr<VideoService> makeVideoService()
{
    return std::make_shared<HTTPVideoService>(APIClient::shared());
}

#include "outputs/FileDownloader.h"

#include "outputs/HTTPFileDownloader.h"
#include "outputs/StubFileDownloader.h"

#include <QStringList>

std::shared_ptr<FileDownloader> makeFileDownloader(const QStringList &arguments)
{
    if (arguments.contains(QStringLiteral("-uiTestMockLogin")))
        return std::make_shared<StubFileDownloader>();
    return std::make_shared<HTTPFileDownloader>();
}

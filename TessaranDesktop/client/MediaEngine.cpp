/*
 * Opens the media module on the first call and keeps the result, even a null one, until exit.
 */
#include "client/MediaEngine.h"

#include "client/LoadableModule.h"

MediaEngine *mediaEngine()
{
    using Entry = MediaEngine *(*)();
    static MediaEngine *const engine = [] {
        const auto entry =
            reinterpret_cast<Entry>(loadableModuleFunction(QStringLiteral(TESSARAN_MEDIA_MODULE), "tessaranMediaEngine"));
        return entry ? entry() : nullptr;
    }();
    return engine;
}

#pragma once

// Whether system notification banners are muted: while true the banner
// operations post nothing. Its first value is whether the scripted mode runs;
// the settings set it afterwards. Read and written on the main thread.
bool bannersMuted();
void setBannersMuted(bool muted);

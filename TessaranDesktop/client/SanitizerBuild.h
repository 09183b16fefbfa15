#pragma once

// What the build runs under, for code that must know: TESSARAN_ADDRESS_SANITIZER
// when it is built with AddressSanitizer, TESSARAN_LEAK_CHECKER when it has
// LeakSanitizer (AddressSanitizer brings it, or it is built alone).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARAN_ADDRESS_SANITIZER 1
#endif
#if __has_feature(leak_sanitizer)
#define TESSARAN_LEAK_CHECKER 1
#endif
#endif
#if !defined(TESSARAN_ADDRESS_SANITIZER) && defined(__SANITIZE_ADDRESS__)
#define TESSARAN_ADDRESS_SANITIZER 1
#endif
#if defined(TESSARAN_ADDRESS_SANITIZER) && !defined(TESSARAN_LEAK_CHECKER)
#define TESSARAN_LEAK_CHECKER 1
#endif

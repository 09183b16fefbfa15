/*
 * Decides whether a start-up helper runs: isOn() reads the list of switched-off names from the
 * environment once, and isNamedOff() looks for the helper's name() in it.
 */
#include "shell/StartupHelpers.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace StartupHelpers {

const char *name(Helper helper)
{
    switch (helper) {
    case Helper::WindowSurface:
        return "window-surface";
    case Helper::LaunchAfterFirstFrame:
        return "launch-after-first-frame";
    }
    return "";
}

bool isNamedOff(Helper helper, const char *offList)
{
    if (!offList)
        return false;
    const std::string_view wanted(name(helper));
    std::string_view rest(offList);
    while (!rest.empty()) {
        // With "window-surface, x" the comma is at 14: the item is those 14 characters, 15 are
        // dropped, and " x" remains for the next turn. Without a comma, substr takes the whole
        // rest.
        const std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        if (item == wanted)
            return true;
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

bool isOn(Helper helper)
{
    // Read from the C library's environment: the same before and after the
    // application object is made.
    static const std::string offList = [] {
        const char *value = std::getenv(offVariable);
        // Copied because a later change to the environment may invalidate getenv's pointer. An
        // unset variable gives an empty list, which leaves the helpers on.
        return std::string(value ? value : "");
    }();
    return !isNamedOff(helper, offList.c_str());
}

} // namespace StartupHelpers

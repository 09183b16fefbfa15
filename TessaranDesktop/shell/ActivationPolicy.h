#pragma once

// Whether the program shows as a regular application or only as a tray item.
// The desktop has no such switch here: hiding the window is the tray mode, so
// setting the policy changes nothing.
enum class ActivationPolicy { Regular, Accessory };

void setActivationPolicy(ActivationPolicy policy);

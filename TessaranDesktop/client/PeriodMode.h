#pragma once

#include <optional>

// The period's mode (scripted or not) as a piece's owner handed it in the
// piece's Context. None is a programming error of the owner: the program
// stops with a message naming the component.
bool requiredMode(const std::optional<bool> &mode, const char *component);

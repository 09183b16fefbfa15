#pragma once

#include <functional>

class QAccessibleEvent;

// Tells assistive technology of a change the program makes itself (a line
// that names something new, the row the keyboard is on): the one way the
// views send such events, so that what they tell can be watched where no
// screen reader listens (Qt sends nothing then, its own events included).
namespace AccessibleTell {

void send(QAccessibleEvent &event);

// Sees every event sent through send() from now on, whether or not a
// screen reader listens (an empty one: stops). Tests watch with it.
void setWatcher(std::function<void(QAccessibleEvent &)> watcher);

} // namespace AccessibleTell

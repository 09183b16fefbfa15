#pragma once

#include <future>

// Whether the desktop shows the window's menu in a bar of its own (a global
// menu: its registrar is on the session bus), asked on a helper thread while
// the program starts. Qt asks it on the main thread as the first menu bar is
// made, a round trip to the session bus (connecting to it first) that the
// window's first frame would wait for. With the answer at hand, a desktop
// without the registrar gets its menu bar in the window without the question
// (Qt::AA_DontUseNativeMenuBar); on one with it Qt asks again, over the
// connection the helper made.
//
// Made after the application object and destroyed before it; apply() before
// the first menu bar is made. A probe destroyed unapplied waits for its
// helper and changes nothing.
class GlobalMenuProbe
{
public:
    GlobalMenuProbe();
    ~GlobalMenuProbe();
    GlobalMenuProbe(const GlobalMenuProbe &) = delete;
    GlobalMenuProbe &operator=(const GlobalMenuProbe &) = delete;

    // Waits for the answer, then keeps menu bars made from now on in their
    // windows when the desktop has no global menu.
    void apply();

    static const char registrarService[];

private:
    // The helper's answer: the helper sets it and the main thread reads it
    // through the future alone, so the two meet only where the future
    // hands it over.
    std::future<bool> m_answer;
};

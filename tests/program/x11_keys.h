#pragma once

#include "x11_client.h"

#include <QString>

#include <cstdint>

// Keyboard and mouse button input for another client's window, as a window manager would deliver
// it: the window gets the input focus, then key press/release events for X keysyms (shift added
// where the keymap needs it) or button press/release events. Core protocol only (no XTEST on the
// test machines).
class X11Keys
{
public:
    // Speaks over the client's connection, which must outlive this object.
    explicit X11Keys(const X11Client& client);
    bool connected() const { return m_connection != nullptr; }

    void focus(uint32_t window);
    // One key, by keysym (e.g. 0xff0d Return, 0xff53 Right). False when the keymap lacks it.
    bool press(uint32_t window, uint32_t keysym);
    // Printable ASCII text, character by character.
    bool type(uint32_t window, const QString& text);
    // A click of an X button (1 left … 8 back, 9 forward) at a point of the window.
    void click(uint32_t window, int x, int y, uint8_t button);

private:
    bool keycodeFor(uint32_t keysym, uint8_t* keycode, bool* shift);
    void send(uint32_t window, uint8_t keycode, uint16_t state, bool press);

    struct xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
};

namespace xk {
constexpr uint32_t Return = 0xff0d, Escape = 0xff1b, Left = 0xff51, Up = 0xff52, Right = 0xff53, Down = 0xff54,
                   Tab = 0xff09, BackSpace = 0xff08, space = 0x20;
constexpr uint8_t BackButton = 8;
}

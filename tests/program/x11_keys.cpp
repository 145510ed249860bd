/*
 * Synthesizes keyboard and button input by handing filled-in core events to xcb_send_event. Text
 * runs character by character through press, which looks the keysym up in the server's keymap and
 * then sends a press and a release of the keycode found. Nothing here sets the focus implicitly,
 * so a caller that depends on it calls focus first. Requests are flushed as they are made, but no
 * method waits for the target window to react.
 */
#include "x11_keys.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

X11Keys::X11Keys(const X11Client& client) : m_connection(client.connection()), m_root(client.root()) {}

void X11Keys::focus(uint32_t window)
{
    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
}

bool X11Keys::keycodeFor(uint32_t keysym, uint8_t* keycode, bool* shift)
{
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const uint8_t first = setup->min_keycode;
    // Both ends of the keycode range are inclusive, hence the 1: a range of 8 to 255 gives 248.
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    auto cookie = xcb_get_keyboard_mapping(m_connection, first, count);
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(m_connection, cookie, nullptr);
    if (!reply)
        return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    bool found = false;
    // The unshifted column is searched across all keycodes before the shifted one, so a key that
    // yields the keysym without Shift wins. On a US layout 0x41 (A) is found only in column 1,
    // which sets shift.
    for (int column = 0; column < 2 && column < per && !found; ++column) {
        for (int i = 0; i < count; ++i) {
            if (syms[i * per + column] == keysym) {
                *keycode = uint8_t(first + i);
                *shift = column == 1;
                found = true;
                break;
            }
        }
    }
    // The keysyms point into the reply, so it is freed only after the search.
    std::free(reply);
    return found;
}

void X11Keys::send(uint32_t window, uint8_t keycode, uint16_t state, bool press)
{
    xcb_key_press_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    event.detail = keycode;
    event.time = XCB_CURRENT_TIME;
    event.root = m_root;
    event.event = window;
    event.child = XCB_NONE;
    event.same_screen = 1;
    event.state = state;
    xcb_send_event(m_connection, 0, window, press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(m_connection);
}

bool X11Keys::press(uint32_t window, uint32_t keysym)
{
    uint8_t keycode = 0;
    bool shift = false;
    if (!keycodeFor(keysym, &keycode, &shift))
        return false;
    // Shift travels only as a state bit; no Shift key event is sent.
    const uint16_t state = shift ? XCB_MOD_MASK_SHIFT : 0;
    send(window, keycode, state, true);
    send(window, keycode, state, false);
    return true;
}

bool X11Keys::type(uint32_t window, const QString& text)
{
    // Stops at the first character that fails, with the earlier ones already sent.
    for (QChar c : text) {
        // Latin-1 keysyms equal their code points.
        if (c.unicode() < 0x20 || c.unicode() > 0x7e || !press(window, c.unicode()))
            return false;
    }
    return true;
}

void X11Keys::click(uint32_t window, int x, int y, uint8_t button)
{
    // Releasing button 3 carries 0x400, while button 8 carries 0 because core masks cover only
    // buttons 1 to 5.
    for (const bool press : {true, false}) {
        xcb_button_press_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE;
        event.detail = button;
        event.time = XCB_CURRENT_TIME;
        event.root = m_root;
        event.event = window;
        event.child = XCB_NONE;
        event.event_x = int16_t(x);
        event.event_y = int16_t(y);
        event.root_x = int16_t(x);
        event.root_y = int16_t(y);
        event.same_screen = 1;
        // The release carries the pressed button in its state, as the server would send it.
        event.state = press || button > 5 ? 0 : uint16_t(XCB_BUTTON_MASK_1 << (button - 1));
        // No event mask: the event goes to the window's own client, which selects pointer input
        // through XInput 2 rather than the core masks.
        xcb_send_event(m_connection, 0, window, 0, reinterpret_cast<const char*>(&event));
        xcb_flush(m_connection);
    }
}

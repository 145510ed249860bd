/*
 * The code opens its own connection to the X server and works on other programs' windows with
 * plain XCB requests. Callers first check connected(), then get a window id from findWindow, and
 * pass that id to the calls that close, capture or minimise it. All of these share the one
 * connection and the root window chosen in the constructor. Each request is answered by a reply
 * allocated with malloc, so every path that receives one frees it.
 */
#include "x11_client.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Passing 0 for only-if-exists makes the server create a missing atom, so 0 comes back only when
// the request itself failed.
uint32_t atom(xcb_connection_t* c, const char* name)
{
    auto cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply)
        return 0;
    const uint32_t a = reply->atom;
    std::free(reply);
    return a;
}

// The UTF-8 _NET_WM_NAME is tried first and the older WM_NAME second; the first non-empty text
// wins. The length 1024 counts 32-bit units, so up to 4096 bytes of a title are read.
QString windowTitle(xcb_connection_t* c, uint32_t window)
{
    const uint32_t netName = atom(c, "_NET_WM_NAME");
    const uint32_t utf8 = atom(c, "UTF8_STRING");
    for (auto [property, type] : {std::pair{netName, utf8}, std::pair{uint32_t(XCB_ATOM_WM_NAME), uint32_t(XCB_ATOM_STRING)}}) {
        auto cookie = xcb_get_property(c, 0, window, property, type, 0, 1024);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
        if (!reply)
            continue;
        const int length = xcb_get_property_value_length(reply);
        QString title;
        if (length > 0)
            title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)), length);
        std::free(reply);
        if (!title.isEmpty())
            return title;
    }
    return {};
}

} // namespace

X11Client::X11Client()
{
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even when it fails, so it still has to be disconnected; the
    // null pointer is what connected() reports.
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // The display string picks the screen: for ":0.1" screenNumber is 1, and one step reaches the
    // second root.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    m_root = it.data->root;
}

X11Client::~X11Client()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

// Looks only at direct children of the root, in the server's stacking order, and returns the first
// that is mapped and has exactly this title. A window that exists but is not yet viewable is
// passed over, so callers poll.
std::optional<uint32_t> X11Client::findWindow(const QString& title)
{
    if (!m_connection)
        return std::nullopt;
    auto cookie = xcb_query_tree(m_connection, m_root);
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, cookie, nullptr);
    if (!tree)
        return std::nullopt;
    std::optional<uint32_t> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    for (int i = 0; i < count && !found; ++i) {
        auto attrCookie = xcb_get_window_attributes(m_connection, children[i]);
        xcb_get_window_attributes_reply_t* attr = xcb_get_window_attributes_reply(m_connection, attrCookie, nullptr);
        const bool viewable = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attr);
        if (viewable && windowTitle(m_connection, children[i]) == title)
            found = children[i];
    }
    std::free(tree);
    return found;
}

// With an empty event mask the server delivers the message to the client that created the window.
// True means the request was written out, not that the window has closed.
bool X11Client::requestClose(uint32_t window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(m_connection, "WM_PROTOCOLS");
    event.data.data32[0] = atom(m_connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    return xcb_flush(m_connection) > 0;
}

QImage X11Client::capture(uint32_t window)
{
    // Read from the root window: what is on screen, whatever the window's own buffer holds.
    auto geoCookie = xcb_get_geometry(m_connection, window);
    xcb_get_geometry_reply_t* geo = xcb_get_geometry_reply(m_connection, geoCookie, nullptr);
    if (!geo)
        return {};
    const uint16_t w = geo->width, h = geo->height;
    std::free(geo);
    auto transCookie = xcb_translate_coordinates(m_connection, window, m_root, 0, 0);
    xcb_translate_coordinates_reply_t* trans = xcb_translate_coordinates_reply(m_connection, transCookie, nullptr);
    if (!trans)
        return {};
    const int16_t x = trans->dst_x, y = trans->dst_y;
    std::free(trans);
    // The server refuses a rectangle that reaches outside the root, and the result is then a null
    // image.
    auto cookie = xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, x, y, w, h, ~0u);
    xcb_get_image_reply_t* image = xcb_get_image_reply(m_connection, cookie, nullptr);
    if (!image)
        return {};
    QImage result(xcb_get_image_data(image), w, h, QImage::Format_RGB32);
    result = result.copy(); // detach from the reply's buffer
    std::free(image);
    return result;
}

// Only the property is written; the window itself stays mapped.
void X11Client::setMinimized(uint32_t window, bool minimized)
{
    // ICCCM: state 3 is Iconic, 1 Normal; the second word is the icon window (none).
    const uint32_t state[2] = {minimized ? 3u : 1u, 0u};
    const uint32_t wmState = atom(m_connection, "WM_STATE");
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, wmState, wmState, 32, 2, state);
    xcb_flush(m_connection);
}

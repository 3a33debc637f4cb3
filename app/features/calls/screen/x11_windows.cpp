/*
 * Asks the X server over Qt's own xcb connection for the top-level windows and their titles. For
 * every X screen it takes the window manager's client list, or walks the root's children when that
 * list is missing or empty. Windows can vanish between two requests, so each reply may be null and
 * is checked before use. Every request waits for its answer, so the time taken grows with the
 * number of windows.
 */
#include "features/calls/screen/x11_windows.h"

#include <QtGui/qguiapplication_platform.h>
#include <QtGui/QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace orbelin::calls {

namespace {

// xcb allocates its replies with malloc, so they have to go back through free and not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// A reply, with its error taken here: a window that went meanwhile is no error of Qt's.
template <typename T>
Reply<T> take(T* reply, xcb_generic_error_t* error) {
    // The error is null when the request succeeded, and free accepts null.
    std::free(error);
    return Reply<T>(reply);
}
// Sends the request and waits for its reply by pasting "_reply" onto the request's name. It
// expects the connection to be in scope under the name c.
#define ORBELIN_XCB_REPLY(call, ...)                                 \
    [&] {                                                            \
        xcb_generic_error_t* error = nullptr;                        \
        auto* reply = call##_reply(c, call(c, __VA_ARGS__), &error); \
        return take(reply, error);                                   \
    }()

// The 1 asks only for an atom that already exists. If no client has made the name yet, the result
// is XCB_ATOM_NONE and nothing is created on the server.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const auto reply =
        ORBELIN_XCB_REPLY(xcb_intern_atom, 1, static_cast<uint16_t>(qstrlen(name)), name);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

// Gives null without asking the server when the name has no atom. The length limit counts 32-bit
// units, so 4096 allows 16384 bytes and a longer value is cut there.
Reply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                         xcb_atom_t type) {
    if (name == XCB_ATOM_NONE) {
        return nullptr;
    }
    return ORBELIN_XCB_REPLY(xcb_get_property, 0, window, name, type, 0, 4096);
}

QString titleOf(xcb_connection_t* c, xcb_window_t window, xcb_atom_t netName, xcb_atom_t utf8) {
    // A property the window lacks still brings a reply, only with length 0. The length test is
    // what lets such a window fall through to WM_NAME.
    if (const auto reply = property(c, window, netName, utf8);
        reply && xcb_get_property_value_length(reply.get()) > 0) {
        return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                 xcb_get_property_value_length(reply.get()));
    }
    if (const auto reply = property(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING)) {
        // X defines the STRING type as Latin-1, unlike the UTF-8 of the name above.
        return QString::fromLatin1(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                   xcb_get_property_value_length(reply.get()));
    }
    return {};
}

// Children of the root that are shown and not menus or tooltips.
std::vector<xcb_window_t> viewableChildren(xcb_connection_t* c, xcb_window_t root) {
    std::vector<xcb_window_t> out;
    const auto tree = ORBELIN_XCB_REPLY(xcb_query_tree, root);
    if (!tree) {
        return out;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const auto attributes = ORBELIN_XCB_REPLY(xcb_get_window_attributes, children[i]);
        // Input-only windows have no picture to share, and a window that went since the tree was
        // read has no attributes.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
            !attributes->override_redirect && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            out.push_back(children[i]);
        }
    }
    return out;
}

}  // namespace

std::vector<X11Window> x11TopLevelWindows() {
    std::vector<X11Window> out;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Null on another platform such as Wayland, which ends in an empty list.
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) {
        return out;
    }
    const xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem;
         xcb_screen_next(&it)) {
        const xcb_window_t root = it.data->root;
        std::vector<xcb_window_t> windows;
        if (const auto list = property(c, root, clientList, XCB_ATOM_WINDOW);
            list && xcb_get_property_value_length(list.get()) > 0) {
            // The length is in bytes, so 12 bytes make 3 ids. They are copied out because the
            // reply is freed at the end of this branch.
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
            windows.assign(ids, ids + xcb_get_property_value_length(list.get()) /
                                          static_cast<int>(sizeof(xcb_window_t)));
        } else {
            windows = viewableChildren(c, root);
        }
        for (const xcb_window_t window : windows) {
            out.push_back(X11Window{window, titleOf(c, window, netName, utf8)});
        }
    }
    return out;
}

}  // namespace orbelin::calls

#undef ORBELIN_XCB_REPLY

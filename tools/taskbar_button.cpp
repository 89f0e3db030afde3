/*
 * Carries out the task-bar button switch on X11 only: the platform must be xcb and Qt's native X11
 * interface must give a Display, or nothing is sent and false comes back. The window's X id and
 * the two EWMH atoms are fetched, and the window's visibility picks the path. A visible window
 * gets a client message to the root window for the window manager to act on. A hidden window gets
 * its own _NET_WM_STATE property rewritten by rewriteStateProperty.
 */
#include "taskbar_button.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace tools {
namespace {

// The action values of data.l[0] in an EWMH _NET_WM_STATE client message.
constexpr long kRemove = 0; // _NET_WM_STATE_REMOVE
constexpr long kAdd = 1;    // _NET_WM_STATE_ADD
// The EWMH source indication for an ordinary application, carried in data.l[3].
constexpr long kFromApplication = 1;

// The window's own _NET_WM_STATE list with the state added or taken away.
void rewriteStateProperty(Display* display, Window window, Atom state, Atom skip, bool add) {
    std::vector<Atom> atoms;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reads up to 1024 32-bit items of the current list. The items are used only when the property
    // is an atom list of format 32; otherwise the list starts empty, so adding to a window with no
    // property writes just the skip atom.
    if (XGetWindowProperty(display, window, state, 0, 1024, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        type == XA_ATOM && format == 32 && data) {
        const auto* list = reinterpret_cast<const Atom*>(data);
        // Every copy of skip is filtered out, so adding never duplicates it and removing drops all
        // of its copies.
        for (unsigned long i = 0; i < count; ++i)
            if (list[i] != skip)
                atoms.push_back(list[i]);
    }
    // The buffer Xlib returned is freed whether or not its type matched.
    if (data)
        XFree(data);
    if (add)
        atoms.push_back(skip);
    // PropModeReplace writes the whole rebuilt list; removing skip from a list that held only skip
    // writes an empty property.
    XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
}

} // namespace

bool setTaskbarButtonShown(QWindow* window, bool shown) {
    if (!window || QGuiApplication::platformName() != u"xcb")
        return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    // winId() creates the platform window if it does not exist yet, so a window that was never
    // shown still has an id to carry the property.
    const auto id = Window(window->winId());
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom skip = XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False);
    if (window->isVisible()) {
        XWindowAttributes attributes;
        // The attributes are read only to find the root window the message must go to.
        if (!XGetWindowAttributes(display, id, &attributes))
            return false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = state;
        event.xclient.format = 32;
        // Showing the button means removing the skip state, hiding it means adding it.
        event.xclient.data.l[0] = shown ? kRemove : kAdd;
        event.xclient.data.l[1] = long(skip);
        event.xclient.data.l[2] = 0;
        event.xclient.data.l[3] = kFromApplication;
        XSendEvent(display, attributes.root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    } else {
        rewriteStateProperty(display, id, state, skip, !shown);
    }
    // Pushes the buffered requests to the server now rather than at the next flush.
    XFlush(display);
    return true;
}

} // namespace tools

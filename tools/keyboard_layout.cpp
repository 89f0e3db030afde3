/*
 * Maps a layout identifier to a language name, then on X11 looks for an XKB group whose name
 * begins with that language and locks the keyboard to it.
 */
#include "keyboard_layout.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace tools {
namespace {

// Only the last four characters decide, so "00000409" and "0409" both give English; any other
// identifier gives empty text, and the switch is then refused.
QString languageOf(const QString& layoutId) {
    if (layoutId.endsWith(u"0409"))
        return QStringLiteral("English");
    if (layoutId.endsWith(u"0419"))
        return QStringLiteral("Russian");
    return {};
}

} // namespace

bool activateKeyboardLayout(const QString& layoutId) {
    const QString language = languageOf(layoutId);
    if (language.isEmpty() || QGuiApplication::platformName() != u"xcb")
        return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    XkbDescPtr desc = XkbAllocKeyboard();
    if (!desc)
        return false;
    bool switched = false;
    if (XkbGetNames(display, XkbGroupNamesMask, desc) == Success && desc->names) {
        // The loop stops at the first matching group, so when several group names begin with the
        // language, the lowest-numbered one wins.
        for (int group = 0; group < XkbNumKbdGroups && !switched; ++group) {
            const Atom atom = desc->names->groups[group];
            if (atom == None)
                continue;
            char* name = XGetAtomName(display, atom);
            if (name && QString::fromUtf8(name).startsWith(language)) {
                XkbLockGroup(display, XkbUseCoreKbd, unsigned(group));
                XFlush(display);
                switched = true;
            }
            XFree(name);
        }
    }
    // The description is freed on every path after allocation, whether or not a group was
    // switched.
    XkbFreeKeyboard(desc, 0, True);
    return switched;
}

} // namespace tools

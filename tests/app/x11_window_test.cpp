// The windows as the window manager of an X11 desktop sees them: their titles and their task-bar
// state. Runs on a real X server (CTest starts it under xvfb-run); elsewhere the tests are skipped.
#include "support/scripted_operator.h"
#include "support/test_db.h"
#include "support/window_fixture.h"

#include "app/application_setup.h"
#include "app/main_window.h"
#include "app/tray_mode.h"
#include "search/search_state.h"
#include "search/ui/phone_list_dialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

bool onX11() {
    return QGuiApplication::platformName() == u"xcb";
}

// A second connection to the same X server, looking at the program's windows from outside.
class Observer {
public:
    Observer()
        : m_display(XOpenDisplay(nullptr)) {
        const Window root = DefaultRootWindow(m_display);
        // What a window manager selects to hear the requests sent to the root window.
        XSelectInput(m_display, root, SubstructureNotifyMask);
        XSync(m_display, False);
    }
    ~Observer() { XCloseDisplay(m_display); }

    Atom atom(const char* name) { return XInternAtom(m_display, name, False); }

    QString title(Window window) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        QString out;
        if (XGetWindowProperty(m_display, window, atom("_NET_WM_NAME"), 0, 4096, False, atom("UTF8_STRING"),
                               &type, &format, &count, &after, &data) == Success &&
            data)
            out = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
        if (data)
            XFree(data);
        return out;
    }

    // The Motif hints a window manager reads for the frame's buttons: flags, functions, decorations.
    QList<long> motifHints(Window window) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        QList<long> out;
        const Atom hints = atom("_MOTIF_WM_HINTS");
        if (XGetWindowProperty(m_display, window, hints, 0, 5, False, hints, &type, &format, &count, &after,
                               &data) == Success &&
            data)
            for (unsigned long i = 0; i < count; ++i)
                out.append(reinterpret_cast<const long*>(data)[i]);
        if (data)
            XFree(data);
        return out;
    }

    // The smallest and largest size the window allows (WM_NORMAL_HINTS); empty sizes when unset.
    std::pair<QSize, QSize> sizeLimits(Window window) {
        XSizeHints hints{};
        long supplied = 0;
        if (!XGetWMNormalHints(m_display, window, &hints, &supplied))
            return {};
        return {(hints.flags & PMinSize) ? QSize(hints.min_width, hints.min_height) : QSize(),
                (hints.flags & PMaxSize) ? QSize(hints.max_width, hints.max_height) : QSize()};
    }

    QList<Atom> states(Window window) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        QList<Atom> out;
        if (XGetWindowProperty(m_display, window, atom("_NET_WM_STATE"), 0, 1024, False, XA_ATOM, &type,
                               &format, &count, &after, &data) == Success &&
            data)
            for (unsigned long i = 0; i < count; ++i)
                out.append(reinterpret_cast<const Atom*>(data)[i]);
        if (data)
            XFree(data);
        return out;
    }

    // The next _NET_WM_STATE request for the window sent to the root window: (action, state).
    std::optional<std::pair<long, Atom>> stateRequest(Window window) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 3000) {
            QApplication::processEvents();
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == ClientMessage && event.xclient.window == window &&
                    event.xclient.message_type == atom("_NET_WM_STATE"))
                    return std::pair{event.xclient.data.l[0], Atom(event.xclient.data.l[1])};
            }
            QTest::qWait(10);
        }
        return std::nullopt;
    }

private:
    Display* m_display;
};

// Waits until a condition holds, letting the program run; false after three seconds.
bool eventually(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 3000)
            return false;
        QTest::qWait(10);
    }
    return true;
}

TEST(Titles, AreExactlyTheWindowsOwnAlsoForDialogs) {
    if (!onX11())
        GTEST_SKIP() << "needs an X server";
    TestDb db({{u"2231111"_qs, u"Иванов"_qs, u"ул."_qs, u"Ленина"_qs, u"1"_qs, u"2"_qs}},
              {{1, u"01.12.2026"_qs}});
    ScriptedOperator port;
    const app::StartupOptions options = testStartupOptions(db, port);
    app::TFormMain window(options);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Observer x;
    const QString expected = u"Абонтека г.Вельграда (база данных от 01.12.2026)"_qs;
    EXPECT_TRUE(eventually([&] { return x.title(Window(window.winId())) == expected; }))
        << x.title(Window(window.winId())).toStdString();

    QMessageBox box(QMessageBox::Information, u"Копирование файлов"_qs, u"Готово"_qs, QMessageBox::Ok,
                    &window);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_TRUE(eventually([&] { return x.title(Window(box.winId())) == u"Копирование файлов"_qs; }))
        << x.title(Window(box.winId())).toStdString();
    box.close();

    window.HelpClick();
    QWidget* help = window.helpWindow();
    ASSERT_TRUE(help);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    EXPECT_TRUE(eventually([&] { return x.title(Window(help->winId())) == u"Абонтека. Помощь."_qs; }))
        << x.title(Window(help->winId())).toStdString();
}

TEST(PhoneListDialog, OffersNoMaximizeButton) {
    if (!onX11())
        GTEST_SKIP() << "needs an X server";
    search::SearchState state;
    search::PhoneListHost host;
    host.state = &state;
    host.setPhoneText = [](const QString&) {
    };
    host.showIncrementalMode = [] {
    };
    host.reportError = [](const QString&) {
    };
    ScriptedOperator port;
    search::TFormSpis dialog(port, QDir::tempPath(), host);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    Observer x;
    // Frame buttons as the window manager is told: no maximize function or box, one fixed size.
    const QList<long> hints = x.motifHints(Window(dialog.winId()));
    ASSERT_EQ(hints.size(), 5);
    constexpr long kFunctions = 1, kDecorations = 2, kFuncAll = 1, kFuncMaximize = 16, kDecorAll = 1,
                   kDecorMaximize = 64;
    ASSERT_TRUE(hints[0] & kFunctions);
    EXPECT_FALSE(hints[1] & (kFuncAll | kFuncMaximize)) << hints[1];
    ASSERT_TRUE(hints[0] & kDecorations);
    EXPECT_FALSE(hints[2] & (kDecorAll | kDecorMaximize)) << hints[2];
    const auto [smallest, largest] = x.sizeLimits(Window(dialog.winId()));
    EXPECT_EQ(smallest, dialog.size());
    EXPECT_EQ(largest, dialog.size());
}

TEST(TrayMode, TakesTheWindowOffTheTaskBarAndBringsItBack) {
    if (!onX11())
        GTEST_SKIP() << "needs an X server";
    QWidget window;
    window.setWindowTitle(u"Абонтека г.Вельграда"_qs);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QMenu menu;
    app::TrayMode tray(&window, QIcon(), &menu, [] { return true; }); // a desktop with a tray
    Observer x;
    const auto id = Window(window.winId());
    const Atom skip = x.atom("_NET_WM_STATE_SKIP_TASKBAR");

    // A shown window asks the window manager.
    tray.setOn(true);
    auto request = x.stateRequest(id);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->first, 1); // _NET_WM_STATE_ADD
    EXPECT_EQ(request->second, skip);

    // Minimized, the window leaves the screen; brought back from the tray it carries the state
    // in its own property, which the window manager reads as it shows the window again.
    window.showMinimized();
    tray.minimized();
    EXPECT_TRUE(window.isHidden());
    tray.iconClicked();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(eventually([&] { return x.states(id).contains(skip); }));

    tray.setOn(false);
    request = x.stateRequest(id);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->first, 0); // _NET_WM_STATE_REMOVE
    EXPECT_EQ(request->second, skip);
}

TEST(TrayMode, WithoutATrayTheWindowKeepsItsTaskBarButton) {
    if (!onX11())
        GTEST_SKIP() << "needs an X server";
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QMenu menu;
    app::TrayMode tray(&window, QIcon(), &menu, [] { return false; });
    Observer x;
    tray.setOn(true);
    EXPECT_FALSE(x.stateRequest(Window(window.winId())));
    EXPECT_FALSE(x.states(Window(window.winId())).contains(x.atom("_NET_WM_STATE_SKIP_TASKBAR")));
}

} // namespace

int main(int argc, char** argv) {
    // The program's own platform where there is an X server; without one the tests skip.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QApplication application(argc, argv);
    app::setUpApplication(application);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

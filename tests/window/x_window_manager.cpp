// Window-manager requests through Xlib. Depends on: Xlib, tests/window/x_server.
#include "tests/window/x_window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace {

// An error (the window has gone, say) is an answer, not a reason to end the test process.
bool xErrorSeen = false;
int recordError(Display*, XErrorEvent*) {
    xErrorSeen = true;
    return 0;
}

struct Connection {
    Display* display = nullptr;  // null when the server could not be reached
    Window window = 0;           // the window the call is about
    explicit Connection(const XServer& server, const std::string& windowId) {
        display = XOpenDisplay((":" + std::to_string(server.display)).c_str());
        window = static_cast<Window>(std::strtoul(windowId.c_str(), nullptr, 16));
        xErrorSeen = false;
        XSetErrorHandler(recordError);
    }
    ~Connection() {
        if (display != nullptr) XCloseDisplay(display);
    }
    // Waits for the server to handle everything sent; true when none of it failed.
    bool finish() {
        XSync(display, False);
        return !xErrorSeen;
    }
};

bool takesDeleteWindow(Display* display, Window window, Atom deleteWindow) {
    Atom* protocols = nullptr;
    int count = 0;
    bool takes = false;
    if (XGetWMProtocols(display, window, &protocols, &count) != 0) {
        for (int i = 0; i < count; i++) takes = takes || protocols[i] == deleteWindow;
        XFree(protocols);
    }
    return takes;
}

void setWmState(Display* display, Window window, long state) {
    Atom wmState = XInternAtom(display, "WM_STATE", False);
    long value[2] = {state, None};  // the state, and no icon window
    XChangeProperty(display, window, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(value), 2);
}

}  // namespace

bool requestWindowClose(const XServer& server, const std::string& windowId) {
    Connection x(server, windowId);
    if (x.display == nullptr) return false;
    Atom protocols = XInternAtom(x.display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(x.display, "WM_DELETE_WINDOW", False);
    if (!takesDeleteWindow(x.display, x.window, deleteWindow)) return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = x.window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x.display, x.window, False, NoEventMask, &event);
    return x.finish();
}

bool minimiseWindow(const XServer& server, const std::string& windowId) {
    Connection x(server, windowId);
    if (x.display == nullptr) return false;
    setWmState(x.display, x.window, IconicState);
    XUnmapWindow(x.display, x.window);
    return x.finish();
}

bool restoreWindow(const XServer& server, const std::string& windowId) {
    Connection x(server, windowId);
    if (x.display == nullptr) return false;
    setWmState(x.display, x.window, NormalState);
    XMapRaised(x.display, x.window);
    return x.finish();
}

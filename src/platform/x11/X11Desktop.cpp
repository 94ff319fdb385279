// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/X11Desktop.h"

#include "platform/PlatformLog.h"
#include "platform/x11/XcbUtils.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace Platform {

namespace {

// Watches the X connection through one native event filter for two things: the owner of the
// compositing manager's selection, and button presses on windows that a modal window blocks. The
// constructor subscribes to the selection and reads its first state; later events update the
// cached flag and emit a signal when it changes. Core and XInput 2 presses both lead to pressed(),
// which drops repeats, finds the blocked window and queues the blockedPress callback. Events are
// only observed here: the filter passes them all on to Qt.
int screenNumber() {
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
        screen = 0;
    std::free(host);
    return screen;
}

// The part of an XInput 2 device event this file reads (XI2proto's xXIDeviceEvent).
struct XIDeviceEventHead {
    // The layout must match the wire format byte for byte. The fields end at byte 28, before byte
    // 32, where xcb inserts its own full sequence number into generic events; fields beyond that
    // would be shifted by four bytes.
    uint8_t responseType;
    uint8_t extension;
    uint16_t sequence;
    uint32_t length;
    uint16_t evtype;
    uint16_t deviceid;
    uint32_t time;
    uint32_t detail;
    uint32_t root;
    uint32_t event;
};
constexpr uint16_t XI_ButtonPress = 4;

// A window that a modal window blocks: not the modal one, not a popup or tooltip of it,
// not one of its transient children.
bool blockedByModal(QWindow* window) {
    QWindow* modal = QGuiApplication::modalWindow();
    if (!modal || !window || window == modal)
        return false;
    const Qt::WindowType type = window->type();
    if (type == Qt::Popup || type == Qt::ToolTip)
        return false;
    // Climbs the whole chain of transient parents, so a dialog opened from a dialog of the modal
    // window still counts as belonging to it.
    for (QWindow* p = window->transientParent(); p; p = p->transientParent())
        if (p == modal)
            return false;
    return true;
}

} // namespace

TX11Desktop* TX11Desktop::instance() {
    // The application owns the object as its parent; the QPointer turns null when it is deleted,
    // so no dangling pointer is returned.
    static QPointer<TX11Desktop> desktop;
    if (desktop)
        return desktop;
    xcb_connection_t* c = XcbConnection();
    if (!c)
        return nullptr;
    desktop = new TX11Desktop(c);
    return desktop;
}

TX11Desktop::TX11Desktop(xcb_connection_t* c) : QObject(qGuiApp), m_c(c) {
    const int screen = screenNumber();
    // The selection's name carries the screen number: screen 0 gives _NET_WM_CM_S0.
    m_cmSelection = XcbAtom(c, "_NET_WM_CM_S" + std::to_string(screen));
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        // The version must be asked before the extension answers any other request.
        XcbReply(c, xcb_xfixes_query_version_reply,
                 xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
                 "asking for the XFixes version");
        m_haveXfixes = true;
        m_xfixesEvent = xfixes->first_event;
        // Window destruction and client close are asked for as well, because a manager that
        // crashes loses the selection without anyone setting a new owner.
        xcb_xfixes_select_selection_input(c, XcbRootWindow(c, screen), m_cmSelection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    } else {
        qCWarning(lcX11, "the X server has no XFIXES extension: a compositing manager that comes or goes "
                         "later is not noticed");
    }
    const char xinput[] = "XInputExtension";
    const TXcbReply<xcb_query_extension_reply_t> xi =
        XcbReply(c, xcb_query_extension_reply, xcb_query_extension(c, uint16_t(std::strlen(xinput)), xinput),
                 "asking for the XInput extension");
    // Generic events name their extension by this opcode. Left at 0, it switches off the XInput
    // branch of the event filter.
    if (xi && xi->present)
        m_xinputOpcode = xi->major_opcode;
    // Read after the selection events were asked for: a manager that starts or quits in between is
    // still reported by an event. Without XFixes this first answer stays.
    m_compositing = readCompositing();
    xcb_flush(c);
    qGuiApp->installNativeEventFilter(this);
}

TX11Desktop::~TX11Desktop() {
    // As a child of the application this object can be destroyed while the application itself is
    // going down, when qGuiApp is already null.
    if (qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

bool TX11Desktop::readCompositing() const {
    if (!m_cmSelection)
        return false;
    const TXcbReply<xcb_get_selection_owner_reply_t> r =
        XcbReply(m_c, xcb_get_selection_owner_reply, xcb_get_selection_owner(m_c, m_cmSelection),
                 "asking whether a compositing manager runs");
    return r && r->owner != XCB_WINDOW_NONE;
}

void TX11Desktop::pressed(xcb_window_t window, uint32_t button, uint32_t time) {
    if (!blockedPress || !QGuiApplication::modalWindow())
        return;
    // Both values must match, so presses in two windows within the same millisecond are not taken
    // for one.
    if (time == m_lastPressTime && window == m_lastPressWindow)
        return;
    m_lastPressTime = time;
    m_lastPressWindow = window;
    for (QWindow* w : QGuiApplication::allWindows()) {
        // The handle is checked first because winId() would create a native window for a QWindow
        // that has none yet.
        if (!w->handle() || xcb_window_t(w->winId()) != window || !blockedByModal(w))
            continue;
        const Qt::MouseButton b = button == 1   ? Qt::LeftButton
                                  : button == 2 ? Qt::MiddleButton
                                  : button == 3 ? Qt::RightButton
                                                : Qt::NoButton;
        // Wheel steps arrive as buttons 4 to 7 and end here without a callback.
        if (b == Qt::NoButton)
            return;
        // After Qt has taken the event's time: the window manager weighs activations by it.
        QPointer<QWindow> target(w);
        QMetaObject::invokeMethod(
            this,
            [this, target, b] {
                // The window may have been deleted, or the callback cleared, before the queued
                // call runs.
                if (target && blockedPress)
                    blockedPress(target, b);
            },
            Qt::QueuedConnection);
        return;
    }
}

bool TX11Desktop::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks events sent with SendEvent; without the mask a sent button press would
    // read 0x84 instead of 4.
    const uint8_t type = event->response_type & 0x7f;
    if (m_haveXfixes && type == m_xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
        auto* e = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
        if (e->selection == m_cmSelection) {
            const bool now = e->owner != XCB_WINDOW_NONE;
            if (now != m_compositing) {
                m_compositing = now;
                emit compositingChanged(now);
            }
        }
    } else if (type == XCB_BUTTON_PRESS) {
        auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
        pressed(e->event, e->detail, e->time);
    } else if (type == XCB_GE_GENERIC && m_xinputOpcode) {
        auto* e = reinterpret_cast<const XIDeviceEventHead*>(event);
        // Event numbers of generic events are private to each extension, so evtype means a button
        // press only once the opcode has matched.
        if (e->extension == m_xinputOpcode && e->evtype == XI_ButtonPress)
            pressed(e->event, e->detail, e->time);
    }
    return false;
}

} // namespace Platform

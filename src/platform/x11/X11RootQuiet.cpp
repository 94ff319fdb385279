// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/X11RootQuiet.h"

#include "platform/PlatformLog.h"
#include "platform/x11/XcbUtils.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <vector>

namespace Platform {

namespace {

// No window mapped for this long: the window manager takes no more of them over at once.
constexpr int StallMs = 2000;

struct TRootProperty {
    xcb_atom_t atom = XCB_ATOM_NONE;
    xcb_atom_t type = XCB_ATOM_NONE;
    uint8_t format = 0;
    QByteArray value;
    bool operator==(const TRootProperty&) const = default;
};

using TRootProperties = std::vector<TRootProperty>;

TRootProperties ReadFollowed(xcb_connection_t* c, xcb_window_t root, const TRootProperties& atoms) {
    std::vector<xcb_get_property_cookie_t> asked;
    for (const TRootProperty& p : atoms)
        asked.push_back(xcb_get_property(c, 0, root, p.atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20));
    TRootProperties read = atoms;
    for (size_t i = 0; i < atoms.size(); ++i) {
        const TXcbReply<xcb_get_property_reply_t> r =
            XcbReply(c, xcb_get_property_reply, asked[i], "reading a root window property");
        if (!r)
            continue;
        read[i].type = r->type;
        read[i].format = r->format;
        read[i].value = QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())),
                                   xcb_get_property_value_length(r.get()));
    }
    return read;
}

class TRootQuiet final : public QObject, public QAbstractNativeEventFilter {
public:
    static inline TRootQuiet* Active = nullptr;

    TRootQuiet(xcb_connection_t* c, xcb_window_t root, uint32_t mask, TRootProperties before, int windows)
        : m_c(c), m_root(root), m_mask(mask), m_before(std::move(before)), m_awaited(windows) {
        Active = this;
        qGuiApp->installNativeEventFilter(this);
        m_sinceMap.start();
        connect(&m_watch, &QTimer::timeout, this, [this] {
            if (m_sinceMap.elapsed() >= StallMs)
                end();
        });
        m_watch.start(StallMs / 4);
    }
    ~TRootQuiet() override {
        if (Active == this)
            Active = nullptr;
    }

    void await(int windows) { m_awaited += windows; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || m_ended)
            return false;
        // Only windows of the program's own are mapped where it is told of maps.
        if ((static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            m_sinceMap.restart();
            if (--m_awaited <= 0)
                QMetaObject::invokeMethod(this, &TRootQuiet::end, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void end() {
        if (std::exchange(m_ended, true))
            return;
        m_watch.stop();
        qGuiApp->removeNativeEventFilter(this);
        if (Active == this)
            Active = nullptr;
        // Whatever was selected on the root meanwhile stays selected.
        uint32_t mask = m_mask;
        if (const TXcbReply<xcb_get_window_attributes_reply_t> a =
                XcbReply(m_c, xcb_get_window_attributes_reply, xcb_get_window_attributes(m_c, m_root),
                         "reading the root window's events"))
            mask |= a->your_event_mask;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        // Read after listening again: a later change is told as usual.
        const TRootProperties now = ReadFollowed(m_c, m_root, m_before);
        for (size_t i = 0; i < now.size(); ++i) {
            if (now[i] == m_before[i])
                continue;
            // A property taken away meanwhile cannot be touched without making it anew.
            if (now[i].type == XCB_ATOM_NONE) {
                qCDebug(lcX11, "a root window property went away while the notes were mapped");
                continue;
            }
            // Appending nothing changes nothing, but tells every listener of a new value.
            xcb_change_property(m_c, XCB_PROP_MODE_APPEND, m_root, now[i].atom, now[i].type, now[i].format, 0,
                                nullptr);
        }
        xcb_flush(m_c);
        deleteLater();
    }

    xcb_connection_t* m_c;
    xcb_window_t m_root;
    uint32_t m_mask;
    TRootProperties m_before;
    int m_awaited;
    bool m_ended = false;
    QElapsedTimer m_sinceMap;
    QTimer m_watch;
};

} // namespace

void QuietRootWhileMapping(xcb_connection_t* c, int windows) {
    if (!c || !qGuiApp || windows <= 0)
        return;
    if (TRootQuiet::Active) {
        TRootQuiet::Active->await(windows);
        return;
    }
    const xcb_window_t root = XcbRootWindow(c);
    const TXcbReply<xcb_get_window_attributes_reply_t> a =
        XcbReply(c, xcb_get_window_attributes_reply, xcb_get_window_attributes(c, root),
                 "reading the root window's events");
    if (!a || !(a->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE))
        return;
    // What the toolkit reads again when the root window tells it of a change: the work area
    // (where panels leave room), the X resources (font settings, scale), and which window
    // manager runs and what it supports.
    TRootProperties atoms;
    for (xcb_atom_t atom :
         XcbAtoms(c, {"_NET_WORKAREA", "RESOURCE_MANAGER", "_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK"}))
        atoms.push_back(TRootProperty{atom, XCB_ATOM_NONE, 0, QByteArray()});
    const uint32_t mask = a->your_event_mask;
    const uint32_t quiet = mask & ~uint32_t(XCB_EVENT_MASK_PROPERTY_CHANGE);
    // Listening ends before the first read: a change after it is seen at the end.
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &quiet);
    new TRootQuiet(c, root, mask, ReadFollowed(c, root, atoms), windows);
}

} // namespace Platform

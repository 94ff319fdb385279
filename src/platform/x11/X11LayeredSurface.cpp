#include "platform/x11/X11LayeredSurface.h"

#include "platform/DisplayScale.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QtEndian>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>

#include <algorithm>
#include <cstring>

namespace Platform {

namespace {

struct Atoms {
    xcb_atom_t netWmState = 0;
    xcb_atom_t skipTaskbar = 0;
    xcb_atom_t skipPager = 0;
    xcb_atom_t above = 0;
    xcb_atom_t staysOnTop = 0;
};

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

const Atoms& atoms(xcb_connection_t* c) {
    static xcb_connection_t* owner = nullptr;
    static Atoms a;
    if (owner != c) {
        a.netWmState = internAtom(c, "_NET_WM_STATE");
        a.skipTaskbar = internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR");
        a.skipPager = internAtom(c, "_NET_WM_STATE_SKIP_PAGER");
        a.above = internAtom(c, "_NET_WM_STATE_ABOVE");
        a.staysOnTop = internAtom(c, "_NET_WM_STATE_STAYS_ON_TOP");
        owner = c;
    }
    return a;
}

// x * a / 255 for the four bytes of a pixel at once.
inline quint32 byteMul(quint32 x, quint32 a) {
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// Rectangles covering the pixels whose alpha is not 0: runs of each row, rows with the
// same runs merged into one band.
std::vector<xcb_rectangle_t> alphaRectangles(const QImage& image, const QRect& part) {
    std::vector<xcb_rectangle_t> rects;
    std::vector<std::pair<int, int>> prev, cur;
    size_t bandStart = 0;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const quint32* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        cur.clear();
        int x = part.left();
        const int w = part.right() + 1;
        while (x < w) {
            while (x < w && (row[x] >> 24) == 0)
                ++x;
            const int start = x;
            while (x < w && (row[x] >> 24) != 0)
                ++x;
            if (x > start)
                cur.emplace_back(start, x - start);
        }
        if (!cur.empty() && cur == prev) {
            for (size_t i = bandStart; i < rects.size(); ++i)
                ++rects[i].height;
        } else {
            bandStart = rects.size();
            for (const auto& [sx, len] : cur)
                rects.push_back({int16_t(sx), int16_t(y), uint16_t(len), 1});
        }
        std::swap(prev, cur);
    }
    return rects;
}

} // namespace

std::unique_ptr<X11LayeredSurface> X11LayeredSurface::create(QWindow* window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return nullptr;
    return std::unique_ptr<X11LayeredSurface>(new X11LayeredSurface(window, c));
}

X11LayeredSurface::X11LayeredSurface(QWindow* window, xcb_connection_t* connection)
    : m_window(window), m_c(connection) {
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(m_c, &xcb_shape_id);
    m_haveShape = shape && shape->present;
    QSurfaceFormat format = window->format();
    format.setAlphaBufferSize(8);
    window->setFormat(format);
    window->setSurfaceType(QSurface::RasterSurface);
    // Stays-on-top is kept out of Qt's flags: Qt re-creates the X window on the next show
    // after that flag changes, and the state is set here through _NET_WM_STATE instead.
    window->setFlags(Qt::Window | Qt::FramelessWindowHint);
    window->installEventFilter(this);
}

X11LayeredSurface::~X11LayeredSurface() {
    if (m_window)
        m_window->removeEventFilter(this);
    // The X connection goes with the application; nothing to free after it.
    if (!qGuiApp)
        return;
    if (m_pixmap)
        xcb_free_pixmap(m_c, m_pixmap);
    if (m_gc)
        xcb_free_gc(m_c, m_gc);
    xcb_flush(m_c);
}

xcb_window_t X11LayeredSurface::nativeWindow() {
    // Always asked anew: Qt re-creates the native window in some cases.
    if (!m_window->handle())
        m_window->create();
    const xcb_window_t w = xcb_window_t(m_window->winId());
    if (w != m_knownWindow) {
        m_knownWindow = w;
        m_depth = 0;
    }
    if (!m_depth) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w), nullptr);
        m_depth = g ? g->depth : 24;
        free(g);
    }
    return w;
}

void X11LayeredSurface::upload(const QImage& canvas, quint8 alpha, const QRect& part) {
    const xcb_setup_t* setup = xcb_get_setup(m_c);
    const bool swap = (setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST) !=
                      (QSysInfo::ByteOrder == QSysInfo::BigEndian);
    // Requests stay well below the server's limit and keep the staging buffer small.
    const size_t maxRequest = size_t(xcb_get_maximum_request_length(m_c)) * 4;
    const size_t budget = std::min<size_t>(maxRequest > 1024 ? maxRequest - 1024 : 4096, 256 * 1024);
    const int rowBytes = part.width() * 4;
    const int rowsPerChunk = std::max(1, int(budget / size_t(rowBytes)));
    std::vector<quint32> buffer(size_t(part.width()) * size_t(std::min(rowsPerChunk, part.height())));
    for (int y0 = part.top(); y0 <= part.bottom(); y0 += rowsPerChunk) {
        const int rows = std::min(rowsPerChunk, part.bottom() + 1 - y0);
        quint32* out = buffer.data();
        for (int y = y0; y < y0 + rows; ++y) {
            const quint32* in = reinterpret_cast<const quint32*>(canvas.constScanLine(y)) + part.left();
            if (alpha == 255 && !swap) {
                std::memcpy(out, in, size_t(rowBytes));
            } else {
                for (int x = 0; x < part.width(); ++x) {
                    quint32 p = alpha == 255 ? in[x] : byteMul(in[x], alpha);
                    out[x] = swap ? qbswap(p) : p;
                }
            }
            out += part.width();
        }
        xcb_put_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_pixmap, m_gc, uint16_t(part.width()), uint16_t(rows),
                      int16_t(part.left()), int16_t(y0), 0, uint8_t(m_depth), uint32_t(rows * rowBytes),
                      reinterpret_cast<const uint8_t*>(buffer.data()));
    }
}

void X11LayeredSurface::update(const QImage& source, quint8 alpha, const QRect& hint) {
    QImage canvas = source.format() == QImage::Format_ARGB32_Premultiplied
                        ? source
                        : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const xcb_window_t w = nativeWindow();
    const QSize size = canvas.size().boundedTo(QSize(32767, 32767));

    const QRect whole(QPoint(0, 0), size);
    m_inputRects = alphaRectangles(canvas, hint.isNull() ? whole : hint & whole);
    QRect covered;
    for (const auto& r : m_inputRects)
        covered |= QRect(r.x, r.y, r.width, r.height);

    const xcb_pixmap_t old = m_pixmap;
    const QSize oldSize = old ? m_pixmapSize : QSize();
    m_pixmap = xcb_generate_id(m_c);
    xcb_create_pixmap(m_c, uint8_t(m_depth), m_pixmap, w, uint16_t(size.width()), uint16_t(size.height()));
    m_pixmapSize = size;
    if (!m_gc || m_gcDepth != m_depth) {
        if (m_gc)
            xcb_free_gc(m_c, m_gc);
        m_gc = xcb_generate_id(m_c);
        const uint32_t values[] = {0, 0};
        xcb_create_gc(m_c, m_gc, m_pixmap, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
        m_gcDepth = m_depth;
    }
    // A new pixmap holds garbage: clear it on the server, send only the covered part.
    const xcb_rectangle_t all{0, 0, uint16_t(size.width()), uint16_t(size.height())};
    xcb_poly_fill_rectangle(m_c, m_pixmap, m_gc, 1, &all);
    if (!covered.isEmpty())
        upload(canvas, alpha, covered);

    applyBackground(w);
    if (size != oldSize) {
        if (!m_window->isVisible()) {
            // Qt's size is in logical pixels and maps with its own rounding: rounded down it
            // never gets wider than the picture until the exact size below and after the show.
            const qreal ratio = m_window->devicePixelRatio();
            m_window->resize(std::max(1, int(size.width() / ratio)), std::max(1, int(size.height() / ratio)));
        }
        // Only the size: the top-left corner stays where it is. Qt learns the size from the
        // server's ConfigureNotify.
        writeNormalHints(w);
        const uint32_t values[] = {uint32_t(size.width()), uint32_t(size.height())};
        xcb_configure_window(m_c, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    }
    applyInputShape(w);
    if (old)
        xcb_free_pixmap(m_c, old);
    xcb_flush(m_c);
}

void X11LayeredSurface::applyBackground(xcb_window_t w) {
    if (!m_pixmap)
        return;
    xcb_change_window_attributes(m_c, w, XCB_CW_BACK_PIXMAP, &m_pixmap);
    xcb_clear_area(m_c, 0, w, 0, 0, 0, 0);
}

void X11LayeredSurface::applyInputShape(xcb_window_t w) {
    if (!m_haveShape)
        return;
    if (m_clickThrough) {
        xcb_shape_rectangles(m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0,
                             0, nullptr);
        return;
    }
    // Before the first picture nothing of the window takes input.
    xcb_shape_rectangles(m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_YX_BANDED, w, 0, 0,
                         uint32_t(m_inputRects.size()), m_inputRects.data());
}

void X11LayeredSurface::setClickThrough(bool on) {
    // An empty input shape sends every click, wheel turn and hover to what lies beneath.
    // Qt's WindowTransparentForInput is not used: changing Qt's flags on the live window
    // makes Qt re-send _NET_WM_STATE from its own flags, which would drop the band.
    m_clickThrough = on;
    if (m_window->handle()) {
        applyInputShape(nativeWindow());
        xcb_flush(m_c);
    }
}

void X11LayeredSurface::setStaysOnTop(bool on) {
    if (m_staysOnTop == on)
        return;
    m_staysOnTop = on;
    // A mapped window asks the window manager, which changes the band without moving,
    // hiding or activating it; an unmapped one gets the state with its next show.
    if (m_window->handle() && m_window->isVisible()) {
        const Atoms& a = atoms(m_c);
        sendStates(nativeWindow(), on, {a.above, a.staysOnTop});
        xcb_flush(m_c);
    }
}

bool X11LayeredSurface::staysOnTop() const {
    return m_staysOnTop;
}

void X11LayeredSurface::sendStates(xcb_window_t w, bool add, std::initializer_list<xcb_atom_t> states) {
    const Atoms& a = atoms(m_c);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    // _NET_WM_STATE takes two states per message.
    const std::vector<xcb_atom_t> list(states);
    for (size_t i = 0; i < list.size(); i += 2) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = a.netWmState;
        e.data.data32[0] = add ? 1 : 0;
        e.data.data32[1] = list[i];
        e.data.data32[2] = i + 1 < list.size() ? list[i + 1] : 0;
        e.data.data32[3] = 1; // a normal application
        xcb_send_event(m_c, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
    }
}

void X11LayeredSurface::setStatesBeforeMap(xcb_window_t w) {
    const Atoms& a = atoms(m_c);
    if (!a.netWmState)
        return;
    // The window manager drops _NET_WM_STATE when a window is withdrawn, so this runs
    // before every map; Qt merges its own states into what it finds.
    std::vector<xcb_atom_t> states;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, w, a.netWmState, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (r && r->format == 32 && r->type == XCB_ATOM_ATOM) {
        const auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        states.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    for (xcb_atom_t s : {a.above, a.staysOnTop})
        states.erase(std::remove(states.begin(), states.end(), s), states.end());
    std::vector<xcb_atom_t> wanted{a.skipTaskbar, a.skipPager};
    if (m_staysOnTop)
        wanted.insert(wanted.end(), {a.above, a.staysOnTop});
    for (xcb_atom_t s : wanted)
        if (s && std::find(states.begin(), states.end(), s) == states.end())
            states.push_back(s);
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, a.netWmState, XCB_ATOM_ATOM, 32,
                        uint32_t(states.size()), states.data());
}

std::optional<QPoint> X11LayeredSurface::serverPosition() const {
    if (!m_window->handle() || !m_knownWindow)
        return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
        m_c, xcb_translate_coordinates(m_c, xcb_window_t(m_window->winId()), root, 0, 0), nullptr);
    std::optional<QPoint> at;
    if (r)
        at = QPoint(r->dst_x, r->dst_y);
    free(r);
    return at;
}

QPoint X11LayeredSurface::position() const {
    // The server's word while shown: QWindow::position() is in whole logical pixels.
    if (m_window->isVisible())
        if (const std::optional<QPoint> at = serverPosition())
            m_position = *at;
    return m_position;
}

void X11LayeredSurface::setPosition(const QPoint& device) {
    m_position = device;
    if (m_window->isVisible() && m_window->handle()) {
        const xcb_window_t w = nativeWindow();
        writeNormalHints(w);
        const uint32_t values[] = {uint32_t(device.x()), uint32_t(device.y())};
        xcb_configure_window(m_c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        xcb_flush(m_c);
        return;
    }
    // Hidden: Qt maps the window near the place (whole logical pixels), and the exact
    // place follows the show.
    m_window->setPosition(FromDevicePixels(device, ScreenAtDevicePoint(device)).toPoint());
}

void X11LayeredSurface::writeNormalHints(xcb_window_t w) {
    // WM_SIZE_HINTS: flags, x, y, width, height, min, max, increments, aspects, base, gravity.
    enum : uint32_t { USPosition = 1, USSize = 2, PWinGravity = 512 };
    const QSize size = m_pixmapSize.isValid() ? m_pixmapSize : QSize(1, 1);
    uint32_t hints[18] = {};
    hints[0] = USPosition | USSize | PWinGravity;
    hints[1] = uint32_t(m_position.x());
    hints[2] = uint32_t(m_position.y());
    hints[3] = uint32_t(size.width());
    hints[4] = uint32_t(size.height());
    hints[17] = XCB_GRAVITY_STATIC; // the position is the window's own, as Qt's
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        18, hints);
}

void X11LayeredSurface::applyGeometry(xcb_window_t w) {
    writeNormalHints(w);
    if (m_pixmapSize.isValid()) {
        const uint32_t values[] = {uint32_t(m_position.x()), uint32_t(m_position.y()),
                                   uint32_t(m_pixmapSize.width()), uint32_t(m_pixmapSize.height())};
        xcb_configure_window(m_c, w,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
    } else {
        const uint32_t values[] = {uint32_t(m_position.x()), uint32_t(m_position.y())};
        xcb_configure_window(m_c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    }
}

void X11LayeredSurface::afterShow() {
    if (!m_showPending || !m_window->isVisible() || !m_window->handle())
        return;
    m_showPending = false;
    // Qt's show wrote hints with its rounded geometry and increments; the window goes to
    // the place it was given before the show, in device pixels.
    applyGeometry(nativeWindow());
    xcb_flush(m_c);
}

void X11LayeredSurface::syncPosition() {
    // While the window manager reparents a new window, Qt can record the frame-relative
    // (0, 0) as the window's position; once the window is up, take the server's word.
    // Scaled, Qt would move the window to its own rounding: the window manager's
    // ConfigureNotify after the exact placing tells Qt instead.
    if (m_window->devicePixelRatio() != 1.0)
        return;
    if (const std::optional<QPoint> real = serverPosition())
        if (*real != m_window->position())
            m_window->setPosition(*real); // the same place for the server, the right one for Qt
}

void X11LayeredSurface::surfaceCreated() {
    m_knownWindow = 0;
    const xcb_window_t w = nativeWindow();
    // Qt made the window at its own rounded geometry.
    applyBackground(w);
    applyGeometry(w);
    applyInputShape(w);
    setStatesBeforeMap(w);
    xcb_flush(m_c);
}

void X11LayeredSurface::recreatedWhileShown() {
    // Qt replaced the X window inside show(): everything set on the old one is gone.
    const xcb_window_t w = nativeWindow();
    applyBackground(w);
    applyGeometry(w);
    applyInputShape(w);
    const Atoms& a = atoms(m_c);
    sendStates(w, true, {a.skipTaskbar, a.skipPager});
    sendStates(w, m_staysOnTop, {a.above, a.staysOnTop});
    xcb_flush(m_c);
}

bool X11LayeredSurface::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceCreated) {
            surfaceCreated();
        } else if (event->type() == QEvent::Show && m_window->handle()) {
            setStatesBeforeMap(nativeWindow());
            xcb_flush(m_c);
            // Qt writes its hints and maps after this event: the exact geometry comes
            // right after that, and again with the first expose.
            m_showPending = true;
            QMetaObject::invokeMethod(
                this, [this] { afterShow(); }, Qt::QueuedConnection);
        } else if (event->type() == QEvent::Hide) {
            // Unmapped by now, but the server still knows the last place.
            if (const std::optional<QPoint> at = serverPosition())
                m_position = *at;
            m_showPending = false;
        } else if (event->type() == QEvent::Expose && m_window->isExposed() && m_window->handle()) {
            if (xcb_window_t(m_window->winId()) != m_knownWindow) {
                recreatedWhileShown();
            } else {
                // The window manager copies the input shape to its frame only when told of
                // a change after it took the window over: set it again once the window is up.
                applyInputShape(nativeWindow());
                xcb_flush(m_c);
            }
            afterShow();
            syncPosition();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Platform

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/X11LayeredSurface.h"

#include "platform/DisplayScale.h"
#include "platform/PlatformLog.h"
#include "platform/x11/InputShape.h"
#include "platform/x11/NetWmAtoms.h"
#include "platform/x11/SharedStaging.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/XcbUtils.h"

#include <QAbstractNativeEventFilter>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QRegion>
#include <QTimer>

#include <xcb/shape.h>

#include <algorithm>
#include <utility>

namespace Platform {

namespace {

constexpr uint32_t AllDesktops = 0xFFFFFFFFu;
// The source of a window-manager request: a normal application, not a pager.
constexpr uint32_t NormalApplication = 1;

int BatchDepth = 0;
xcb_connection_t* BatchConnection = nullptr;

// Every surface alive, for the place snapshot.
std::vector<TX11LayeredSurface*> Surfaces;
int SnapshotDepth = 0;

// Sends what is queued, unless a batch collects it.
void flush(xcb_connection_t* c) {
    if (BatchDepth > 0)
        BatchConnection = c;
    else
        xcb_flush(c);
}

// Every note window has the same visual, so its depth is asked for once.
int windowDepth(xcb_connection_t* c, xcb_window_t w) {
    static xcb_connection_t* owner = nullptr;
    static int depth = 0;
    if (owner != c || !depth) {
        const TXcbReply<xcb_get_geometry_reply_t> g =
            XcbReply(c, xcb_get_geometry_reply, xcb_get_geometry(c, w), "reading a note window's depth");
        depth = g ? g->depth : 24;
        owner = c;
    }
    return depth;
}

} // namespace

// The X events of note windows and of watched frames, for all surfaces: one filter rather
// than one per note, each of which would see every event.
class TNoteWindowEvents final : public QAbstractNativeEventFilter {
public:
    static TNoteWindowEvents& instance() {
        static TNoteWindowEvents watch;
        return watch;
    }
    ~TNoteWindowEvents() override {
        if (qGuiApp && m_installed)
            qGuiApp->removeNativeEventFilter(this);
    }
    // Geometry and parent changes of a frame that does not yet coincide with its window, and
    // of that window.
    void watch(xcb_window_t frame, TX11LayeredSurface* surface) {
        install();
        m_frames.insert(frame, surface);
    }
    void unwatch(xcb_window_t frame) { m_frames.remove(frame); }
    // A note window: its reparenting and configures are followed.
    void know(xcb_window_t window, TX11LayeredSurface* surface) {
        install();
        m_windows.insert(window, surface);
    }
    void forget(xcb_window_t window, const TX11LayeredSurface* surface) {
        if (window && m_windows.value(window) == surface)
            m_windows.remove(window);
    }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        xcb_window_t window = XCB_WINDOW_NONE;
        TX11LayeredSurface* surface = nullptr;
        switch (event->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            window = configure->window;
            // Moved, by the window manager too: it tells the window so.
            if ((surface = m_windows.value(window))) {
                surface->m_placeSeen.reset();
                surface->resized(QSize(configure->width, configure->height));
            }
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
            window = reparent->window;
            if ((surface = m_windows.value(window)))
                surface->m_parent = reparent->parent;
            break;
        }
        default:
            return false;
        }
        if (!surface)
            surface = m_frames.value(window);
        if (surface && surface->m_watchedFrame)
            surface->frameMayHaveChanged();
        return false;
    }

private:
    void install() {
        if (!m_installed && qGuiApp) {
            qGuiApp->installNativeEventFilter(this);
            m_installed = true;
        }
    }
    QHash<xcb_window_t, TX11LayeredSurface*> m_frames;
    QHash<xcb_window_t, TX11LayeredSurface*> m_windows;
    bool m_installed = false;
};

void TX11LayeredSurface::beginBatch() {
    ++BatchDepth;
}

void TX11LayeredSurface::endBatch() {
    if (--BatchDepth == 0 && BatchConnection) {
        xcb_flush(BatchConnection);
        BatchConnection = nullptr;
    }
}

void TX11LayeredSurface::beginPlaceSnapshot() {
    if (SnapshotDepth++ > 0)
        return;
    // Every question first, then the answers: one wait for all of them.
    struct Asked {
        TX11LayeredSurface* surface;
        xcb_translate_coordinates_cookie_t cookie;
    };
    std::vector<Asked> asked;
    asked.reserve(Surfaces.size());
    for (TX11LayeredSurface* s : Surfaces)
        if (s->placeFromServer())
            asked.push_back({s, s->askPlace()});
    for (const Asked& a : asked)
        if (const std::optional<QPoint> at = a.surface->placeFrom(a.cookie))
            a.surface->m_snapshotPlace = a.surface->acceptServerPlace(*at);
}

void TX11LayeredSurface::endPlaceSnapshot() {
    if (--SnapshotDepth > 0)
        return;
    for (TX11LayeredSurface* s : Surfaces)
        s->m_snapshotPlace.reset();
}

std::unique_ptr<TX11LayeredSurface> TX11LayeredSurface::create(QWindow* window) {
    xcb_connection_t* c = XcbConnection();
    if (!c)
        return nullptr;
    return std::unique_ptr<TX11LayeredSurface>(new TX11LayeredSurface(window, c));
}

TX11LayeredSurface::TX11LayeredSurface(QWindow* window, xcb_connection_t* connection)
    : m_window(window), m_c(connection) {
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(m_c, &xcb_shape_id);
    m_haveShape = shape && shape->present;
    static bool toldNoShape = false;
    if (!m_haveShape && !std::exchange(toldNoShape, true))
        qCWarning(lcX11, "the X server has no SHAPE extension: notes take the mouse over their whole square");
    QSurfaceFormat format = window->format();
    format.setAlphaBufferSize(8);
    window->setFormat(format);
    window->setSurfaceType(QSurface::RasterSurface);
    // Stays-on-top is kept out of Qt's flags: Qt re-creates the X window on the next show
    // after that flag changes, and the state is set here through _NET_WM_STATE instead.
    window->setFlags(Qt::Window | Qt::FramelessWindowHint);
    window->installEventFilter(this);
    Surfaces.push_back(this);
    if (TX11Desktop* desktop = TX11Desktop::instance()) {
        m_compositing = desktop->compositing();
        connect(desktop, &TX11Desktop::compositingChanged, this, &TX11LayeredSurface::compositingChanged);
    }
}

TX11LayeredSurface::~TX11LayeredSurface() {
    std::erase(Surfaces, this);
    if (m_window)
        m_window->removeEventFilter(this);
    stopWatchingFrame();
    TNoteWindowEvents::instance().forget(m_knownWindow, this);
    // The X connection goes with the application; nothing to free after it.
    if (!qGuiApp)
        return;
    dropFrameQuestions();
    if (m_pixmap)
        xcb_free_pixmap(m_c, m_pixmap);
    if (m_gc)
        xcb_free_gc(m_c, m_gc);
    flush(m_c);
}

xcb_window_t TX11LayeredSurface::nativeWindow() {
    // Always asked anew: Qt re-creates the native window in some cases.
    if (!m_window->handle())
        m_window->create();
    const xcb_window_t w = xcb_window_t(m_window->winId());
    if (w != m_knownWindow) {
        TNoteWindowEvents::instance().forget(m_knownWindow, this);
        m_knownWindow = w;
        m_placeSeen.reset();
        m_depth = 0;
        // Unknown until the window is seen made; a window manager's reparenting is seen
        // from here on.
        m_parent = XCB_WINDOW_NONE;
        TNoteWindowEvents::instance().know(w, this);
    }
    if (!m_depth)
        m_depth = windowDepth(m_c, w);
    return w;
}

std::vector<xcb_rectangle_t> TX11LayeredSurface::upload(const QImage& canvas, const QRect& part) {
    const xcb_setup_t* setup = xcb_get_setup(m_c);
    const bool swap = (setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST) !=
                      (QSysInfo::ByteOrder == QSysInfo::BigEndian);
    // The input shape is read in the same pass as the copy.
    TInputShapeBuilder shape(TShapeAlpha::Covered);
    auto copyRows = [&](quint32* out, int stride, int y0, int rows) {
        for (int y = y0; y < y0 + rows; ++y) {
            shape.addRow(canvas, y, part.left(), part.width(), out, swap);
            out += stride;
        }
    };

    // Rows start on 16-byte boundaries.
    const int shmStride = (part.width() + 3) & ~3;
    if (TSharedStaging* shm = TSharedStaging::forConnection(m_c)) {
        if (uchar* out = shm->reserve(size_t(shmStride) * 4 * size_t(part.height()))) {
            copyRows(reinterpret_cast<quint32*>(out), shmStride, part.top(), part.height());
            shm->put(m_pixmap, m_gc, m_depth, part, shmStride);
            return shape.take();
        }
    }

    // Through the socket: requests stay well below the server's limit and keep the staging
    // buffer small.
    const size_t rowBytes = size_t(part.width()) * 4;
    const size_t maxRequest = size_t(xcb_get_maximum_request_length(m_c)) * 4;
    const size_t budget = std::min<size_t>(maxRequest > 1024 ? maxRequest - 1024 : 4096, 256 * 1024);
    const int rowsPerChunk = std::max(1, int(budget / rowBytes));
    std::vector<quint32> buffer(size_t(part.width()) * size_t(std::min(rowsPerChunk, part.height())));
    for (int y0 = part.top(); y0 <= part.bottom(); y0 += rowsPerChunk) {
        const int rows = std::min(rowsPerChunk, part.bottom() + 1 - y0);
        copyRows(buffer.data(), part.width(), y0, rows);
        xcb_put_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_pixmap, m_gc, uint16_t(part.width()), uint16_t(rows),
                      int16_t(part.left()), int16_t(y0), 0, uint8_t(m_depth),
                      uint32_t(size_t(rows) * rowBytes), reinterpret_cast<const uint8_t*>(buffer.data()));
    }
    return shape.take();
}

void TX11LayeredSurface::clearOutside(const QRect& keep, const QRect& within) {
    const QRegion stale = QRegion(within).subtracted(QRegion(keep));
    std::vector<xcb_rectangle_t> rects;
    for (const QRect& r : stale)
        rects.push_back({int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
    if (!rects.empty())
        xcb_poly_fill_rectangle(m_c, m_pixmap, m_gc, uint32_t(rects.size()), rects.data());
}

void TX11LayeredSurface::update(const QImage& source, quint8 alpha, const QRect& hint) {
    QImage converted;
    const QImage* canvas = &source;
    if (source.format() != QImage::Format_ARGB32_Premultiplied) {
        converted = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        canvas = &converted;
    }
    const xcb_window_t w = nativeWindow();
    // The compositor applies the constant alpha to the whole window. Set before the picture,
    // so that a window about to be mapped has it from its first frame on.
    m_window->setOpacity(qreal(alpha) / 255.0);
    const QSize size = canvas->size().boundedTo(QSize(32767, 32767));
    const QRect whole(QPoint(0, 0), size);
    const QRect part = hint.isNull() ? whole : hint & whole;

    const QSize oldSize = m_pixmap ? m_pixmapSize : QSize();
    // A pixmap of the same size is drawn over; a new one starts as garbage everywhere.
    const bool reuse = m_pixmap && m_pixmapSize == size && m_pixmapDepth == m_depth;
    xcb_pixmap_t old = 0;
    if (!reuse) {
        old = m_pixmap;
        m_pixmap = xcb_generate_id(m_c);
        xcb_create_pixmap(m_c, uint8_t(m_depth), m_pixmap, w, uint16_t(size.width()),
                          uint16_t(size.height()));
        m_pixmapSize = size;
        m_pixmapDepth = m_depth;
        m_drawnPart = whole;
    }
    if (!m_gc || m_gcDepth != m_depth) {
        if (m_gc)
            xcb_free_gc(m_c, m_gc);
        m_gc = xcb_generate_id(m_c);
        const uint32_t values[] = {0, 0};
        xcb_create_gc(m_c, m_gc, m_pixmap, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
        m_gcDepth = m_depth;
    }
    // Only what the picture can touch is sent; what the last one left outside it is cleared.
    clearOutside(part, m_drawnPart);
    std::vector<xcb_rectangle_t> inputRects =
        part.isEmpty() ? std::vector<xcb_rectangle_t>() : upload(*canvas, part);
    const QRect changed = m_drawnPart | part;
    m_drawnPart = part;

    if (!reuse || m_backgroundWindow != w)
        applyBackground(w);
    else if (!changed.isEmpty())
        xcb_clear_area(m_c, 0, w, int16_t(changed.x()), int16_t(changed.y()), uint16_t(changed.width()),
                       uint16_t(changed.height()));
    if (size != oldSize) {
        // A window made at this size needs no configure; one that Qt resizes below does.
        const bool madeRight = qtGeometryExact(QRect(m_position, size));
        // Until mapped (also while Qt's show runs), so that the hints Qt writes at the map
        // are already right.
        if (!m_window->isVisible() || m_showPending) {
            // Qt's size is in logical pixels and maps with its own rounding: rounded down it
            // never gets wider than the picture until the exact size below and after the show.
            const qreal ratio = m_window->devicePixelRatio();
            const QSize logical(std::max(1, int(size.width() / ratio)),
                                std::max(1, int(size.height() / ratio)));
            // Qt configures and flushes even for the size the window has.
            if (m_window->size() != logical)
                m_window->resize(logical);
        }
        // Only the size: the top-left corner stays where it is. Qt learns the size from the
        // server's ConfigureNotify.
        if (!madeRight) {
            writeNormalHints(w);
            const uint32_t values[] = {uint32_t(size.width()), uint32_t(size.height())};
            xcb_configure_window(m_c, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        }
    }
    // Hovering and fading leave the alpha mask as it was: the shape is sent only on a change,
    // which spares the window manager from copying it to its frame again. A window on its
    // way to the screen carries it from the map on.
    if (m_shapedWindow != w || !SameRects(inputRects, m_inputRects)) {
        m_inputRects = std::move(inputRects);
        applyInputShape(w);
    }
    if (!m_compositing) {
        std::vector<xcb_rectangle_t> solid = part.isEmpty()
                                                 ? std::vector<xcb_rectangle_t>()
                                                 : InputShapeRects(*canvas, part, TShapeAlpha::Solid);
        if (!m_bounded || m_shapedWindow != w || !SameRects(solid, m_boundingRects)) {
            m_boundingRects = std::move(solid);
            applyBoundingShape(w);
        }
    } else if (m_bounded) {
        applyBoundingShape(w);
    }
    if (old)
        xcb_free_pixmap(m_c, old);
    flush(m_c);
}

bool TX11LayeredSurface::setAlpha(quint8 alpha) {
    // The pixels stay in the server: the compositor alone applies the new alpha.
    if (!m_pixmap || !m_window->handle())
        return false;
    m_window->setOpacity(qreal(alpha) / 255.0);
    flush(m_c);
    return true;
}

void TX11LayeredSurface::applyBackground(xcb_window_t w) {
    if (!m_pixmap)
        return;
    xcb_change_window_attributes(m_c, w, XCB_CW_BACK_PIXMAP, &m_pixmap);
    xcb_clear_area(m_c, 0, w, 0, 0, 0, 0);
    m_backgroundWindow = w;
}

void TX11LayeredSurface::applyInputShape(xcb_window_t w) {
    if (!m_haveShape)
        return;
    m_shapedWindow = w;
    // A change after the window manager has taken the window over is one it sees.
    m_shapeToldToManager = m_window->isVisible() && !m_shapeOnExpose;
    applyFrameShape();
    if (m_clickThrough) {
        xcb_shape_rectangles(m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0,
                             0, nullptr);
        return;
    }
    // Before the first picture nothing of the window takes input.
    xcb_shape_rectangles(m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_YX_BANDED, w, 0, 0,
                         uint32_t(m_inputRects.size()), m_inputRects.data());
}

std::optional<QPoint> TX11LayeredSurface::findFrame(xcb_window_t w) {
    // A look of its own makes one asked earlier stale.
    dropFrameQuestions();
    return takeFrame(askFrame(w));
}

TX11LayeredSurface::TFrameQuestions TX11LayeredSurface::askFrame(xcb_window_t w) {
    TFrameQuestions q;
    q.window = w;
    const xcb_window_t root = XcbRootWindow(m_c);
    // The parent is known from the reparenting seen; each level's parent is asked together
    // with its size and the window's offset in it, so that the usual single frame costs one
    // round trip.
    xcb_window_t top = w == m_knownWindow ? m_parent : xcb_window_t(XCB_WINDOW_NONE);
    if (top == root) {
        q.unframed = true;
        return q;
    }
    q.own = xcb_get_geometry(m_c, w);
    if (top == XCB_WINDOW_NONE) {
        const TXcbReply<xcb_query_tree_reply_t> tree =
            XcbReply(m_c, xcb_query_tree_reply, xcb_query_tree(m_c, w), "reading a note window's frame");
        if (!tree || tree->parent == root || tree->parent == XCB_WINDOW_NONE) {
            xcb_discard_reply(m_c, q.own.sequence);
            q.unframed = true;
            return q;
        }
        top = tree->parent;
    }
    q.top = top;
    q.tree = xcb_query_tree(m_c, top);
    q.size = xcb_get_geometry(m_c, top);
    q.offset = xcb_translate_coordinates(m_c, w, top, 0, 0);
    return q;
}

std::optional<QPoint> TX11LayeredSurface::takeFrame(TFrameQuestions q) {
    const xcb_window_t w = q.window;
    m_frame = 0;
    if (q.unframed) {
        stopWatchingFrame();
        return std::nullopt;
    }
    const xcb_window_t root = XcbRootWindow(m_c);
    xcb_window_t top = q.top;
    TXcbReply<xcb_query_tree_reply_t> tree;
    TXcbReply<xcb_get_geometry_reply_t> frameGeometry;
    TXcbReply<xcb_translate_coordinates_reply_t> inFrame;
    for (int depth = 1;; ++depth) {
        tree = XcbReply(m_c, xcb_query_tree_reply, q.tree, "reading a note window's frame");
        if (!tree || tree->parent == root || tree->parent == XCB_WINDOW_NONE || depth == 8) {
            frameGeometry = XcbReply(m_c, xcb_get_geometry_reply, q.size, "reading a note window's frame");
            inFrame = XcbReply(m_c, xcb_translate_coordinates_reply, q.offset,
                               "reading a note window's place in its frame");
            break;
        }
        xcb_discard_reply(m_c, q.size.sequence);
        xcb_discard_reply(m_c, q.offset.sequence);
        top = tree->parent;
        q.tree = xcb_query_tree(m_c, top);
        q.size = xcb_get_geometry(m_c, top);
        q.offset = xcb_translate_coordinates(m_c, w, top, 0, 0);
    }
    const TXcbReply<xcb_get_geometry_reply_t> ownGeometry =
        XcbReply(m_c, xcb_get_geometry_reply, q.own, "reading a note window's size");
    if (!ownGeometry || !frameGeometry || !inFrame)
        return std::nullopt;
    const QPoint place(frameGeometry->x + frameGeometry->border_width + inFrame->dst_x,
                       frameGeometry->y + frameGeometry->border_width + inFrame->dst_y);
    // A frame with decorations or borders is the window manager's to shape.
    if (inFrame->dst_x != 0 || inFrame->dst_y != 0 || ownGeometry->width != frameGeometry->width ||
        ownGeometry->height != frameGeometry->height || frameGeometry->border_width != 0) {
        watchFrame(w, top);
        return place;
    }
    stopWatchingFrame();
    m_frame = top;
    m_frameShapedSize = QSize(ownGeometry->width, ownGeometry->height);
    // The picture brings its own shadow: the compositor's own would be a square around it.
    const uint32_t noShadow = 0;
    xcb_discard_reply(m_c, xcb_change_property_checked(m_c, XCB_PROP_MODE_REPLACE, m_frame,
                                                       NetWmAtoms(m_c).compositorShadow, XCB_ATOM_CARDINAL,
                                                       32, 1, &noShadow)
                               .sequence);
    return place;
}

void TX11LayeredSurface::applyFrameShape() {
    if (!m_frame || !m_haveShape)
        return;
    // The frame is the window manager's and may be gone by the time this arrives: a failure
    // is no fault of ours and goes unreported.
    const bool none = m_clickThrough;
    xcb_discard_reply(m_c, xcb_shape_rectangles_checked(
                               m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                               none ? XCB_CLIP_ORDERING_UNSORTED : XCB_CLIP_ORDERING_YX_BANDED, m_frame, 0, 0,
                               none ? 0 : uint32_t(m_inputRects.size()), none ? nullptr : m_inputRects.data())
                               .sequence);
}

void TX11LayeredSurface::watchFrame(xcb_window_t w, xcb_window_t frame) {
    if (m_watchedFrame == frame && m_watchedWindow == w)
        return;
    stopWatchingFrame();
    // The frame is the window manager's and may be gone already: no fault of ours.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_discard_reply(m_c,
                      xcb_change_window_attributes_checked(m_c, frame, XCB_CW_EVENT_MASK, &mask).sequence);
    m_watchedFrame = frame;
    m_watchedWindow = w;
    TNoteWindowEvents::instance().watch(frame, this);
    // What changed between the look and the selection is seen by one more look.
    frameMayHaveChanged();
}

void TX11LayeredSurface::stopWatchingFrame() {
    if (!m_watchedFrame)
        return;
    TNoteWindowEvents::instance().unwatch(m_watchedFrame);
    if (qGuiApp) {
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_discard_reply(
            m_c,
            xcb_change_window_attributes_checked(m_c, m_watchedFrame, XCB_CW_EVENT_MASK, &none).sequence);
    }
    m_watchedFrame = 0;
    m_watchedWindow = 0;
}

void TX11LayeredSurface::resized(const QSize& size) {
    // A window manager that resizes the frame clears a shape it was never told of: once
    // told, it copies the window's shape to the frame on every resize.
    if (!m_frame || m_shapeToldToManager || size == m_frameShapedSize || !m_window->isVisible())
        return;
    applyInputShape(m_knownWindow);
    flush(m_c);
}

void TX11LayeredSurface::frameMayHaveChanged() {
    // A window manager configures in bursts: one look once they are handled.
    if (std::exchange(m_frameCheckQueued, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_frameCheckQueued = false;
            if (!m_watchedFrame)
                return;
            if (!m_window->isVisible() || m_frame || m_knownWindow != m_watchedWindow) {
                stopWatchingFrame();
                flush(m_c);
                return;
            }
            findFrame(m_watchedWindow);
            applyFrameShape();
            flush(m_c);
        },
        Qt::QueuedConnection);
}

void TX11LayeredSurface::applyBoundingShape(xcb_window_t w) {
    if (!m_haveShape)
        return;
    if (m_compositing) {
        m_boundingRects.clear();
        if (m_bounded)
            xcb_shape_mask(m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, w, 0, 0, XCB_PIXMAP_NONE);
        m_bounded = false;
        return;
    }
    xcb_shape_rectangles(m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED, w, 0, 0,
                         uint32_t(m_boundingRects.size()), m_boundingRects.data());
    m_bounded = true;
}

void TX11LayeredSurface::compositingChanged(bool on) {
    m_compositing = on;
    if (on) {
        if (m_window->handle()) {
            applyBoundingShape(nativeWindow());
            xcb_flush(m_c);
        }
        return;
    }
    // The solid pixels come from the picture, which only the owner can hand over again.
    if (m_pixmap && redrawRequest)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (redrawRequest)
                    redrawRequest();
            },
            Qt::QueuedConnection);
}

void TX11LayeredSurface::setClickThrough(bool on) {
    // An empty input shape sends every click, wheel turn and hover to what lies beneath.
    // Qt's WindowTransparentForInput is not used: changing Qt's flags on the live window
    // makes Qt re-send _NET_WM_STATE from its own flags, which would drop the band.
    m_clickThrough = on;
    if (m_window->handle()) {
        applyInputShape(nativeWindow());
        flush(m_c);
    }
}

void TX11LayeredSurface::setStaysOnTop(bool on) {
    if (m_staysOnTop == on)
        return;
    m_staysOnTop = on;
    // A mapped window asks the window manager, which changes the band without moving,
    // hiding or activating it; an unmapped one gets the state with its next show.
    if (m_window->handle() && m_window->isVisible()) {
        const TNetWmAtoms& a = NetWmAtoms(m_c);
        const xcb_window_t w = nativeWindow();
        sendStates(w, on, {a.above, a.staysOnTop});
        // A window manager that keeps the layer of a window mapped above (icewm) puts
        // the state back unless the layer changes too; others ignore the message.
        enum : uint32_t { NormalLayer = 4, OnTopLayer = 6 };
        if (a.winLayer)
            XcbSendToWindowManager(m_c, w, a.winLayer, {on ? OnTopLayer : NormalLayer, 0, 0, 0, 0});
        flush(m_c);
    }
}

bool TX11LayeredSurface::staysOnTop() const {
    return m_staysOnTop;
}

void TX11LayeredSurface::setOnAllWorkspaces(bool on) {
    if (m_allWorkspaces == on)
        return;
    m_allWorkspaces = on;
    if (m_window->handle() && m_window->isVisible()) {
        const xcb_window_t w = nativeWindow();
        sendDesktop(w);
        sendStates(w, on, {NetWmAtoms(m_c).sticky});
        xcb_flush(m_c);
    }
}

void TX11LayeredSurface::sendDesktop(xcb_window_t w) {
    const TNetWmAtoms& a = NetWmAtoms(m_c);
    uint32_t desktop = AllDesktops;
    if (!m_allWorkspaces) {
        // Back to one workspace: the one the user is looking at.
        desktop = 0;
        const TXcbReply<xcb_get_property_reply_t> r =
            XcbReply(m_c, xcb_get_property_reply,
                     xcb_get_property(m_c, 0, XcbRootWindow(m_c), a.currentDesktop, XCB_ATOM_CARDINAL, 0, 1),
                     "reading the current workspace");
        if (r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4)
            desktop = *static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    }
    XcbSendToWindowManager(m_c, w, a.wmDesktop, {desktop, NormalApplication});
}

void TX11LayeredSurface::setDesktopBeforeMap(xcb_window_t w) {
    const TNetWmAtoms& a = NetWmAtoms(m_c);
    if (!a.wmDesktop)
        return;
    if (m_allWorkspaces) {
        const uint32_t all = AllDesktops;
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, a.wmDesktop, XCB_ATOM_CARDINAL, 32, 1, &all);
    } else {
        // The window manager puts a window without it on the current workspace.
        xcb_delete_property(m_c, w, a.wmDesktop);
    }
}

void TX11LayeredSurface::sendStates(xcb_window_t w, bool add, std::initializer_list<xcb_atom_t> states) {
    const TNetWmAtoms& a = NetWmAtoms(m_c);
    // _NET_WM_STATE takes two states per message.
    const std::vector<xcb_atom_t> list(states);
    for (size_t i = 0; i < list.size(); i += 2)
        XcbSendToWindowManager(
            m_c, w, a.netWmState,
            {add ? 1u : 0u, list[i], i + 1 < list.size() ? list[i + 1] : 0, NormalApplication});
}

void TX11LayeredSurface::setStatesBeforeMap(xcb_window_t w) {
    const TNetWmAtoms& a = NetWmAtoms(m_c);
    if (!a.netWmState)
        return;
    // The window manager drops _NET_WM_STATE when a window is withdrawn, so this runs
    // before every map, and nothing else has set states on the unmapped window by then (Qt
    // merges its own into these during its show): written without reading them first.
    std::vector<xcb_atom_t> states;
    std::vector<xcb_atom_t> wanted{a.skipTaskbar, a.skipPager};
    if (m_staysOnTop)
        wanted.insert(wanted.end(), {a.above, a.staysOnTop});
    if (m_allWorkspaces)
        wanted.push_back(a.sticky);
    for (xcb_atom_t s : wanted)
        if (s)
            states.push_back(s);
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, a.netWmState, XCB_ATOM_ATOM, 32,
                        uint32_t(states.size()), states.data());
    setDesktopBeforeMap(w);
    // The picture brings its own shadow; a compositor's would be a square around it. Read
    // on the top-level window: this one where the window manager leaves it unframed.
    const uint32_t noShadow = 0;
    if (a.compositorShadow)
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, a.compositorShadow, XCB_ATOM_CARDINAL, 32, 1,
                            &noShadow);
}

xcb_translate_coordinates_cookie_t TX11LayeredSurface::askPlace() const {
    return xcb_translate_coordinates(m_c, xcb_window_t(m_window->winId()), XcbRootWindow(m_c), 0, 0);
}

std::optional<QPoint> TX11LayeredSurface::placeFrom(xcb_translate_coordinates_cookie_t cookie) const {
    const TXcbReply<xcb_translate_coordinates_reply_t> r =
        XcbReply(m_c, xcb_translate_coordinates_reply, cookie, "reading a note window's place");
    if (!r)
        return std::nullopt;
    return QPoint(r->dst_x, r->dst_y);
}

std::optional<QPoint> TX11LayeredSurface::serverPosition() const {
    if (!m_window->handle() || !m_knownWindow)
        return std::nullopt;
    return placeFrom(askPlace());
}

bool TX11LayeredSurface::placeFromServer() const {
    // The server's word while shown: QWindow::position() is in whole logical pixels. Until
    // the first expose the window manager may still be taking the window over, and the
    // server reports a place that is not the note's.
    return m_window->isVisible() && m_window->isExposed() && m_window->handle() && m_knownWindow;
}

QPoint TX11LayeredSurface::acceptServerPlace(const QPoint& at) const {
    // A window manager takes a window over in its own time: what it does until the window
    // stands where it was asked to, or until a while after the first expose, is its own.
    constexpr qint64 TakeOverMs = 1500;
    if (m_takingOver) {
        if (at == m_position) {
            m_takingOver = false;
        } else if (!m_exposedAt.isValid() || m_exposedAt.elapsed() < TakeOverMs) {
            return m_position;
        } else {
            m_takingOver = false;
            m_imposed = at;
        }
    }
    if (m_imposed) {
        if (at == *m_imposed)
            return m_position;
        m_imposed.reset();
    }
    m_position = at;
    return m_position;
}

QPoint TX11LayeredSurface::position() const {
    if (m_snapshotPlace)
        m_position = *m_snapshotPlace;
    else if (placeFromServer())
        if (const std::optional<QPoint> at = serverPosition())
            acceptServerPlace(*at);
    return m_position;
}

void TX11LayeredSurface::setPosition(const QPoint& device) {
    m_snapshotPlace.reset();
    m_placeSeen.reset();
    m_position = device;
    if (m_window->isVisible() && m_window->handle() &&
        !qtGeometryExact(QRect(device, m_window->geometry().size()))) {
        const xcb_window_t w = nativeWindow();
        writeNormalHints(w);
        const uint32_t values[] = {uint32_t(device.x()), uint32_t(device.y())};
        xcb_configure_window(m_c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        flush(m_c);
        return;
    }
    // Hidden: Qt maps the window near the place (whole logical pixels), and the exact
    // place follows the show.
    m_window->setPosition(FromDevicePixels(device, ScreenAtDevicePoint(device)).toPoint());
}

void TX11LayeredSurface::writeNormalHints(xcb_window_t w) {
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

bool TX11LayeredSurface::qtGeometryExact(const QRect& device) const {
    // Each configure of a new window costs a round through the window manager; unscaled,
    // Qt's own geometry is what the server has until the first map.
    return m_newWindow && m_window->devicePixelRatio() == 1.0 && m_window->geometry() == device;
}

void TX11LayeredSurface::applyGeometry(xcb_window_t w) {
    m_placeSeen.reset();
    if (qtGeometryExact(
            QRect(m_position, m_pixmapSize.isValid() ? m_pixmapSize : m_window->geometry().size())))
        return;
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

void TX11LayeredSurface::afterShow() {
    if (!m_showPending || !m_window->isVisible() || !m_window->handle())
        return;
    m_showPending = false;
    m_newWindow = false;
    // Qt's show wrote hints with its rounded geometry and increments; the window goes to
    // the place it was given before the show, in device pixels. Unscaled, Qt's geometry is
    // exact and nothing needs redoing once the window manager has it.
    if (m_window->devicePixelRatio() == 1.0 && m_pixmapSize.isValid() &&
        m_window->geometry() == QRect(m_position, m_pixmapSize))
        return;
    applyGeometry(nativeWindow());
    flush(m_c);
}

void TX11LayeredSurface::syncPosition(std::optional<QPoint> known) {
    // Where the window stood at the last look and nothing has moved it since, the server
    // would only say the same again.
    if (!known && m_placeSeen && !m_takingOver && *m_placeSeen == m_position)
        known = m_placeSeen;
    const std::optional<QPoint> real = known ? known : serverPosition();
    m_placeSeen = real;
    if (!real)
        return;
    if (acceptServerPlace(*real) != *real) {
        // The window manager placed the window by itself while taking it over: asked once
        // more, and never taken for the note's place (nor told to Qt, which would ask for it).
        if (m_takingOver && !std::exchange(m_askedAgain, true)) {
            const xcb_window_t w = nativeWindow();
            writeNormalHints(w);
            const uint32_t values[] = {uint32_t(m_position.x()), uint32_t(m_position.y())};
            xcb_configure_window(m_c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
            flush(m_c);
            m_placeSeen.reset();
        }
        return;
    }
    // While the window manager reparents a new window, Qt can record the frame-relative
    // (0, 0) as the window's position; once the window is up, take the server's word.
    // Scaled, Qt would move the window to its own rounding: the window manager's
    // ConfigureNotify after the exact placing tells Qt instead.
    if (m_window->devicePixelRatio() != 1.0)
        return;
    if (*real != m_window->position())
        m_window->setPosition(*real); // the same place for the server, the right one for Qt
}

void TX11LayeredSurface::ignorePropertyChanges(xcb_window_t w) {
    // Qt makes every note window with the same event mask: it is read once.
    static xcb_connection_t* owner = nullptr;
    static uint32_t mask = 0;
    if (owner != m_c) {
        const TXcbReply<xcb_get_window_attributes_reply_t> a =
            XcbReply(m_c, xcb_get_window_attributes_reply, xcb_get_window_attributes(m_c, w),
                     "reading a note window's events");
        if (!a)
            return;
        mask = a->your_event_mask & ~uint32_t(XCB_EVENT_MASK_PROPERTY_CHANGE);
        owner = m_c;
    }
    xcb_change_window_attributes(m_c, w, XCB_CW_EVENT_MASK, &mask);
}

void TX11LayeredSurface::surfaceCreated() {
    m_knownWindow = 0;
    m_newWindow = true;
    const xcb_window_t w = nativeWindow();
    // Qt has just made it, a child of the root.
    m_parent = XcbRootWindow(m_c);
    ignorePropertyChanges(w);
    // Qt made the window at its own rounded geometry, and its hints may carry no place or
    // an old one: the window carries its real place from now on, whatever maps it.
    applyBackground(w);
    writeNormalHints(w);
    applyGeometry(w);
    m_bounded = !m_boundingRects.empty();
    applyBoundingShape(w);
    // The input shape and the states follow with the show.
    m_shapedWindow = 0;
    flush(m_c);
}

void TX11LayeredSurface::recreatedWhileShown() {
    // Qt replaced the X window inside show(): everything set on the old one is gone.
    const xcb_window_t w = nativeWindow();
    ignorePropertyChanges(w);
    applyBackground(w);
    applyGeometry(w);
    findFrame(w);
    applyInputShape(w);
    applyBoundingShape(w);
    const TNetWmAtoms& a = NetWmAtoms(m_c);
    sendStates(w, true, {a.skipTaskbar, a.skipPager});
    sendStates(w, m_staysOnTop, {a.above, a.staysOnTop});
    sendStates(w, m_allWorkspaces, {a.sticky});
    sendDesktop(w);
    flush(m_c);
}

namespace {
// The surfaces whose frames were asked for and whose answers are not taken yet.
std::vector<QPointer<TX11LayeredSurface>> FramesAsked;
// Long enough for the server to answer while the window manager maps a start's windows,
// short enough that the frame's shape follows the map before a click would.
constexpr int FrameAnswersMs = 30;
} // namespace

void TX11LayeredSurface::exposedAfterShow() {
    // Waiting for the answers at once would wake the program again and again: the windows
    // of a start are exposed one by one while the window manager and the compositor keep
    // the server busy.
    dropFrameQuestions();
    m_frameQuestions = askFrame(m_knownWindow);
    flush(m_c);
    FramesAsked.emplace_back(this);
    if (FramesAsked.size() == 1)
        QTimer::singleShot(FrameAnswersMs, qGuiApp, &TX11LayeredSurface::takeFrameAnswers);
}

void TX11LayeredSurface::takeFrameAnswers() {
    xcb_connection_t* c = nullptr;
    for (const QPointer<TX11LayeredSurface>& s : std::exchange(FramesAsked, {})) {
        if (!s || !s->m_frameQuestions)
            continue;
        c = s->m_c;
        // A hide drops the questions; a window made anew meanwhile makes them stale.
        if (s->m_frameQuestions->window != s->m_knownWindow) {
            s->dropFrameQuestions();
            continue;
        }
        s->lookedForFrame(s->takeFrame(*std::exchange(s->m_frameQuestions, std::nullopt)));
    }
    if (c)
        flush(c);
}

void TX11LayeredSurface::dropFrameQuestions() {
    const std::optional<TFrameQuestions> q = std::exchange(m_frameQuestions, std::nullopt);
    if (!q || q->unframed)
        return;
    for (unsigned int sequence : {q->own.sequence, q->tree.sequence, q->size.sequence, q->offset.sequence})
        xcb_discard_reply(m_c, sequence);
}

void TX11LayeredSurface::lookedForFrame(std::optional<QPoint> place) {
    // A frame of the window's own size is ours to shape, and the window has its shape since
    // before the map. Sending that again would make the window manager reshape its frame,
    // which costs the server a pass over every window. Another frame is the window
    // manager's, which copies the shape only when told of it after it took the window over.
    if (m_shapedWindow == m_knownWindow && m_frame)
        applyFrameShape();
    else
        applyInputShape(m_knownWindow);
    afterShow();
    syncPosition(place);
}

bool TX11LayeredSurface::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceCreated) {
            surfaceCreated();
        } else if (event->type() == QEvent::Show && m_window->handle()) {
            // Sent with the map: Qt's show reads the states back and waits for the server.
            setStatesBeforeMap(nativeWindow());
            // Qt writes its hints and maps after this event: the exact geometry comes
            // right after that, and again with the first expose.
            m_showPending = true;
            m_shapeOnExpose = true;
            m_takingOver = true;
            m_askedAgain = false;
            m_exposedAt.invalidate();
            m_imposed.reset();
            QMetaObject::invokeMethod(
                this, [this] { afterShow(); }, Qt::QueuedConnection);
        } else if (event->type() == QEvent::Hide) {
            // Unmapped by now, but the server still knows the last place.
            if (const std::optional<QPoint> at = serverPosition())
                acceptServerPlace(*at);
            m_takingOver = false;
            m_showPending = false;
            m_newWindow = false;
            m_shapeOnExpose = true;
            dropFrameQuestions();
            m_placeSeen.reset();
            // The next window manager to take the window over knows nothing of its shape.
            m_shapeToldToManager = false;
            // The window manager drops the frame of a withdrawn window.
            m_frame = 0;
            stopWatchingFrame();
        } else if (event->type() == QEvent::Expose && m_window->isExposed() && m_window->handle()) {
            if (!m_exposedAt.isValid())
                m_exposedAt.start();
            if (xcb_window_t(m_window->winId()) != m_knownWindow) {
                m_shapeOnExpose = false;
                recreatedWhileShown();
            } else if (m_shapeOnExpose || m_shapedWindow != m_knownWindow) {
                m_shapeOnExpose = false;
                exposedAfterShow();
            }
            // The answers about the frame bring the place.
            if (m_frameQuestions)
                return QObject::eventFilter(watched, event);
            afterShow();
            syncPosition();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Platform

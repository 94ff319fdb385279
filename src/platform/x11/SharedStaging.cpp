// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/SharedStaging.h"

#include "platform/PlatformLog.h"
#include "platform/x11/XcbUtils.h"

#include <QGuiApplication>
#include <QPointer>

#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace Platform {

namespace {
// Room for a start's worth of pictures between two waits for the server.
constexpr size_t MinSegmentBytes = 4 << 20;
} // namespace

TSharedStaging* TSharedStaging::forConnection(xcb_connection_t* c) {
    static QPointer<TSharedStaging> instance;
    static bool unusable = false;
    if (unusable || !qGuiApp)
        return nullptr;
    if (!instance || instance->m_c != c) {
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
        if (!shm || !shm->present) {
            unusable = true;
            return nullptr;
        }
        delete instance.data();
        instance = new TSharedStaging(c);
    }
    if (instance->m_refused) {
        unusable = true;
        return nullptr;
    }
    return instance;
}

TSharedStaging::TSharedStaging(xcb_connection_t* c) : QObject(qGuiApp), m_c(c) {
    m_idle.setSingleShot(true);
    m_idle.setInterval(3000);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        release();
        xcb_flush(m_c);
    });
}

TSharedStaging::~TSharedStaging() {
    // With the application gone the connection is closed, and the server has let go.
    if (qGuiApp)
        release();
    else if (m_memory)
        shmdt(m_memory);
}

uchar* TSharedStaging::reserve(size_t bytes) {
    // Each upload starts on a cache line.
    bytes = (bytes + 63) & ~size_t(63);
    if (bytes > m_size) {
        release();
        if (!attach(std::max<size_t>((bytes + 0xffff) & ~size_t(0xffff), MinSegmentBytes)))
            return nullptr;
    }
    // The uploads follow one another through the segment, and the server is waited for only
    // when they come round to its start again: once for many pictures, not once for each.
    if (m_head + bytes > m_size) {
        waitForServer();
        m_head = 0;
    }
    m_reserved = m_head;
    m_reservedBytes = bytes;
    return m_memory + m_reserved;
}

void TSharedStaging::put(xcb_drawable_t drawable, xcb_gcontext_t gc, int depth, const QRect& to, int stride) {
    xcb_shm_put_image(m_c, drawable, gc, uint16_t(stride), uint16_t(to.height()), 0, 0, uint16_t(to.width()),
                      uint16_t(to.height()), int16_t(to.left()), int16_t(to.top()), uint8_t(depth),
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, m_seg, uint32_t(m_reserved));
    m_head = m_reserved + m_reservedBytes;
    m_unread = true;
    m_idle.start();
}

void TSharedStaging::waitForServer() {
    if (m_unread) {
        // Any reply after the uploads tells that the server has read them.
        XcbReply(m_c, xcb_get_input_focus_reply, xcb_get_input_focus(m_c),
                 "waiting for the server to read a picture");
        m_unread = false;
    }
}

bool TSharedStaging::attach(size_t size) {
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) {
        if (!std::exchange(m_warned, true))
            qCWarning(lcX11, "no shared memory of %zu bytes for pictures (%s); they go through the socket",
                      size, qPrintable(qt_error_string(errno)));
        return false;
    }
    void* memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        if (!std::exchange(m_warned, true))
            qCWarning(lcX11, "shared memory for pictures cannot be attached (%s); they go through the socket",
                      qPrintable(qt_error_string(errno)));
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(m_c);
    xcb_generic_error_t* error = xcb_request_check(m_c, xcb_shm_attach_checked(m_c, seg, uint32_t(id), 1));
    // Marked for removal now: it goes away once both sides have let go, even after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        // Expected of a server that cannot see this process's memory: pictures go through
        // the socket from now on.
        LogXcbError(error, "attaching shared memory (pictures now go through the socket)");
        shmdt(memory);
        m_refused = true;
        return false;
    }
    m_seg = seg;
    m_memory = static_cast<uchar*>(memory);
    m_size = size;
    return true;
}

void TSharedStaging::release() {
    waitForServer();
    m_idle.stop();
    if (!m_memory)
        return;
    xcb_shm_detach(m_c, m_seg);
    shmdt(m_memory);
    m_memory = nullptr;
    m_size = 0;
    m_seg = 0;
    m_head = 0;
}

} // namespace Platform

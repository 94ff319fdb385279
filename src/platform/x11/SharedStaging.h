// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One shared-memory segment for the whole process through which pictures reach a local
// server: the server copies from it straight into a note's pixmap, and nothing crosses the
// socket. It is given back after a few idle seconds, so the process keeps no pixels.

#include <QObject>
#include <QRect>
#include <QTimer>

#include <cstddef>

#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace Platform {

class TSharedStaging : public QObject {
public:
    // nullptr when the server cannot share memory with this process (no MIT-SHM, a remote
    // display, another IPC namespace).
    static TSharedStaging* forConnection(xcb_connection_t* c);

    // Room for `bytes`, free to be written: past the uploads still on their way, or at the
    // segment's start once the server is done with all of them; nullptr when no segment of
    // that size can be had.
    uchar* reserve(size_t bytes);

    // Copies a picture of to.size() from the room reserved last, `stride` pixels to a row,
    // into `drawable` at to.topLeft().
    void put(xcb_drawable_t drawable, xcb_gcontext_t gc, int depth, const QRect& to, int stride);

private:
    explicit TSharedStaging(xcb_connection_t* c);
    ~TSharedStaging() override;
    void waitForServer();
    bool attach(size_t size);
    void release();

    xcb_connection_t* m_c;
    bool m_refused = false;
    // A segment that could not be had is reported once.
    bool m_warned = false;
    xcb_shm_seg_t m_seg = 0;
    uchar* m_memory = nullptr;
    size_t m_size = 0;
    // Where the next upload goes, and the room reserved last.
    size_t m_head = 0;
    size_t m_reserved = 0;
    size_t m_reservedBytes = 0;
    // Whether the server may not have read every upload sent yet.
    bool m_unread = false;
    QTimer m_idle;
};

} // namespace Platform

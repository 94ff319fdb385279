// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Note surface on an X server: the picture is uploaded once as a pixmap and set as the
// window's background, so the server repaints it and the process keeps no pixels; the
// input shape follows the picture's alpha. The constant alpha goes to the compositor as the
// window's opacity, so hovering and fading never touch the pixels.

#include "platform/Platform.h"

#include <QElapsedTimer>
#include <QObject>

#include <initializer_list>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

namespace Platform {

class TNoteWindowEvents;

class TX11LayeredSurface : public QObject, public TLayeredSurface {
public:
    // nullptr when the application has no X connection.
    static std::unique_ptr<TX11LayeredSurface> create(QWindow* window);
    ~TX11LayeredSurface() override;

    // Between these the surfaces send nothing of their own; the last end sends it all.
    static void beginBatch();
    static void endBatch();
    // Between these position() answers from one pipelined read of every shown surface.
    static void beginPlaceSnapshot();
    static void endPlaceSnapshot();

    void update(const QImage& canvas, quint8 alpha, const QRect& covered = QRect()) override;
    bool setAlpha(quint8 alpha) override;
    void setClickThrough(bool on) override;
    bool clickThrough() const override { return m_clickThrough; }
    void setStaysOnTop(bool on) override;
    bool staysOnTop() const override;
    void setOnAllWorkspaces(bool on) override;
    bool onAllWorkspaces() const override { return m_allWorkspaces; }
    void setPosition(const QPoint& device) override;
    QPoint position() const override;
    QSize size() const override { return m_pixmapSize; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TX11LayeredSurface(QWindow* window, xcb_connection_t* connection);
    xcb_window_t nativeWindow();
    void surfaceCreated();
    // A note window's properties are its own and the window manager's: each change of one
    // would wake the program, and Qt would read the states back.
    void ignorePropertyChanges(xcb_window_t w);
    // _NET_WM_STATE of an unmapped window: no taskbar or pager entry, the band.
    void setStatesBeforeMap(xcb_window_t w);
    // Asks the window manager to change states of a mapped window.
    void sendStates(xcb_window_t w, bool add, std::initializer_list<xcb_atom_t> states);
    void recreatedWhileShown();
    // `known`: the window's place just read from the server.
    void syncPosition(std::optional<QPoint> known = std::nullopt);
    // Where the server has the window's top-left corner; nothing when it cannot tell.
    std::optional<QPoint> serverPosition() const;
    // The same in two steps, so that many windows can be asked before the first answer.
    xcb_translate_coordinates_cookie_t askPlace() const;
    std::optional<QPoint> placeFrom(xcb_translate_coordinates_cookie_t cookie) const;
    // Whether position() asks the server (shown and exposed).
    bool placeFromServer() const;
    // The note's place given where the server has the window: the server's word, unless the
    // window manager put the window there itself while taking it over.
    QPoint acceptServerPlace(const QPoint& at) const;
    // WM_NORMAL_HINTS with the device-pixel geometry and no resize increments: Qt writes
    // the rounded scale factor as the increment, and the window manager would snap the
    // size to it.
    void writeNormalHints(xcb_window_t w);
    // Hints, then the server's window at exactly m_position and the picture's size.
    void applyGeometry(xcb_window_t w);
    // True while the window was never mapped and Qt already gave it `device` exactly.
    bool qtGeometryExact(const QRect& device) const;
    // After Qt's show has written its own hints and mapped the window.
    void afterShow();
    void applyBackground(xcb_window_t w);
    void applyInputShape(xcb_window_t w);
    // Window managers that put a frameless window into a frame of its own size (fluxbox,
    // icewm) copy no input shape to that frame, which then takes the clicks the window lets
    // through: the frame gets the window's input shape itself. Compositors read the shadow
    // hint on the top-level window, which is the frame there.
    // Returns the window's place on the screen, read on the way.
    std::optional<QPoint> findFrame(xcb_window_t w);
    // The same in two steps: the first level's questions, asked without waiting where the
    // reparenting named the parent, and their answers.
    struct TFrameQuestions {
        xcb_window_t window = 0;
        bool unframed = false;
        xcb_window_t top = 0;
        xcb_get_geometry_cookie_t own{};
        xcb_query_tree_cookie_t tree{};
        xcb_get_geometry_cookie_t size{};
        xcb_translate_coordinates_cookie_t offset{};
    };
    TFrameQuestions askFrame(xcb_window_t w);
    std::optional<QPoint> takeFrame(TFrameQuestions q);
    // The first expose of a show: the frame is asked for at once and the answers are taken
    // a moment later, together with those of the windows exposed meanwhile; the shape and
    // place follow them.
    void exposedAfterShow();
    static void takeFrameAnswers();
    void dropFrameQuestions();
    void lookedForFrame(std::optional<QPoint> place);
    std::optional<TFrameQuestions> m_frameQuestions;
    void applyFrameShape();
    // Some window managers (fluxbox) frame the window with a title bar first and take it
    // away a moment later without a word to the window: while the frame differs from the
    // window, a change of either's geometry or parent has the frame looked at again.
    friend class TNoteWindowEvents;
    void watchFrame(xcb_window_t w, xcb_window_t frame);
    // The server's size of the window, as a ConfigureNotify tells it.
    void resized(const QSize& size);
    void stopWatchingFrame();
    void frameMayHaveChanged();
    // Without a compositing manager the window is clipped to the picture's solid pixels
    // (alpha at least half); with one it has no bounding shape and keeps its soft edges.
    void applyBoundingShape(xcb_window_t w);
    void compositingChanged(bool on);
    // _NET_WM_DESKTOP of an unmapped window.
    void setDesktopBeforeMap(xcb_window_t w);
    void sendDesktop(xcb_window_t w);
    // Sends `part` of the canvas into the pixmap and returns the input rectangles of that part.
    std::vector<xcb_rectangle_t> upload(const QImage& canvas, const QRect& part);
    void clearOutside(const QRect& keep, const QRect& within);

    QWindow* m_window;
    xcb_connection_t* m_c;
    bool m_haveShape = false;
    int m_depth = 0;
    xcb_gcontext_t m_gc = 0;
    int m_gcDepth = 0;
    xcb_pixmap_t m_pixmap = 0;
    QSize m_pixmapSize;
    // The top-left corner in device pixels: last put there or last read from the server.
    mutable QPoint m_position;
    bool m_showPending = false;
    // Created and not mapped yet.
    bool m_newWindow = false;
    // Shown but not yet exposed: the input shape waits for the window manager.
    bool m_shapeOnExpose = true;
    int m_pixmapDepth = 0;
    // The part of the pixmap that may hold non-transparent pixels; the rest is cleared.
    QRect m_drawnPart;
    // The window that has the pixmap as its background and the input shape set.
    xcb_window_t m_backgroundWindow = 0;
    xcb_window_t m_shapedWindow = 0;
    // The window manager's frame of the window's own size and place; 0 when there is none.
    xcb_window_t m_frame = 0;
    // The frame that does not yet coincide with the window, and the window it holds.
    xcb_window_t m_watchedFrame = 0;
    xcb_window_t m_watchedWindow = 0;
    bool m_frameCheckQueued = false;
    // Input region of the current picture, re-applied after click-through and re-creation.
    std::vector<xcb_rectangle_t> m_inputRects;
    bool m_clickThrough = false;
    bool m_staysOnTop = true;
    bool m_allWorkspaces = false;
    bool m_compositing = true;
    // Solid pixels of the current picture; kept only while no compositing manager runs.
    std::vector<xcb_rectangle_t> m_boundingRects;
    bool m_bounded = false; // a bounding shape is set on m_shapedWindow
    xcb_window_t m_knownWindow = 0;
    // m_knownWindow's parent, as the last reparenting left it.
    xcb_window_t m_parent = 0;
    // Whether the window manager saw the last change of the input shape, and the window's
    // size when its frame was shaped without that.
    bool m_shapeToldToManager = false;
    QSize m_frameShapedSize;
    // The window's place at the last sync, until something moves the window.
    std::optional<QPoint> m_placeSeen;
    // From each show until the window stands where it was asked to, or for a while after
    // the first expose: a window manager that places windows by itself (KWin puts some at
    // 0, 0) may move it meanwhile, and that place is not the note's.
    mutable bool m_takingOver = false;
    QElapsedTimer m_exposedAt;
    bool m_askedAgain = false;
    // Where the window manager left the window against the program's wish: while the window
    // stands there, the note's place is still m_position.
    mutable std::optional<QPoint> m_imposed;
    // The place read for the running snapshot.
    std::optional<QPoint> m_snapshotPlace;
};

} // namespace Platform

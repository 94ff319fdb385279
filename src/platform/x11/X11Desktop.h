// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the X desktop around the notes tells the program: whether a compositing manager
// blends per-pixel alpha (followed live through XFixes), and mouse presses that a modal
// window keeps from the program's other windows.

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <functional>

#include <xcb/xcb.h>

class QWindow;

namespace Platform {

class TX11Desktop : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // nullptr without an X connection.
    static TX11Desktop* instance();

    // Whether the screen's _NET_WM_CM_S<n> selection has an owner.
    bool compositing() const { return m_compositing; }

    std::function<void(QWindow*, Qt::MouseButton)> blockedPress;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void compositingChanged(bool on);

private:
    explicit TX11Desktop(xcb_connection_t* c);
    ~TX11Desktop() override;
    bool readCompositing() const;
    void pressed(xcb_window_t window, uint32_t button, uint32_t time);

    xcb_connection_t* m_c;
    xcb_atom_t m_cmSelection = 0;
    uint8_t m_xfixesEvent = 0;
    bool m_haveXfixes = false;
    uint8_t m_xinputOpcode = 0;
    bool m_compositing = true;
    // XInput may report one press for more than one device.
    uint32_t m_lastPressTime = 0;
    xcb_window_t m_lastPressWindow = 0;
};

} // namespace Platform

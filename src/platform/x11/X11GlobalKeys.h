// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Global key combinations as passive key grabs on the root window: one grab for each
// state of the lock modifiers (Caps Lock, Num Lock), so that a lock key on does not
// hide the combination.

#include "platform/Platform.h"

#include <QAbstractNativeEventFilter>
#include <QMap>
#include <QObject>
#include <QSet>

#include <functional>

#include <xcb/xcb.h>

namespace Platform {

class TX11GlobalKeys : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // nullptr without an X connection.
    static TX11GlobalKeys* instance();

    TKeyGrab grab(int id, QKeyCombination keys);
    void release(int id);
    TKeyGrab tryGrab(QKeyCombination keys);

    std::function<void(int)> pressed;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    explicit TX11GlobalKeys(xcb_connection_t* c);
    ~TX11GlobalKeys() override;

    struct TGrab {
        xcb_keycode_t keycode = 0;
        uint16_t modifiers = 0;
    };
    // The key code and modifier bits of `keys` on the present keyboard mapping.
    std::optional<TGrab> resolve(QKeyCombination keys);
    // Grabs in every lock state; on any failure releases what it took. Taken for BadAccess.
    TKeyGrab grabAll(const TGrab& g);
    void ungrabAll(const TGrab& g);
    void readModifierMapping();
    QList<uint16_t> lockStates() const;

    xcb_connection_t* m_c;
    xcb_window_t m_root;
    uint16_t m_alt = XCB_MOD_MASK_1;
    uint16_t m_super = XCB_MOD_MASK_4;
    uint16_t m_numLock = XCB_MOD_MASK_2;
    QMap<int, TGrab> m_grabs;
    // Held down now: the key repeats while held, the command runs once.
    QSet<xcb_keycode_t> m_down;
};

} // namespace Platform

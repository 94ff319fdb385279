// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/X11GlobalKeys.h"

#include "platform/PlatformLog.h"
#include "platform/x11/XcbUtils.h"

#include <QGuiApplication>
#include <QPointer>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace Platform {

namespace {

// Turns Qt key combinations into passive key grabs on the root window and reports their presses by
// id. A combination is resolved to a key code and a modifier mask through the server's current
// mappings, then grabbed once for each state of the lock keys. Successful grabs are kept in
// m_grabs, which the event filter searches on each key press on the root window before it queues
// the pressed callback. The masks found for Alt, Super and Num Lock are members, shared by
// resolving, grabbing, ungrabbing and the filter.
constexpr uint8_t kBadAccess = 10;

// The X keysym of a Qt key, 0 for keys this program does not offer.
xcb_keysym_t keysymOf(int key) {
    if (key >= 0x21 && key <= 0x7e) // printable ASCII: the keysym is the character, letters small
        return (key >= 'A' && key <= 'Z') ? xcb_keysym_t(key - 'A' + 'a') : xcb_keysym_t(key);
    // Function keys are consecutive in both numberings: F5 gives 0xffbe + 4 = 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return xcb_keysym_t(0xffbe + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_Escape:
        return 0xff1b;
    case Qt::Key_Tab:
        return 0xff09;
    case Qt::Key_Backspace:
        return 0xff08;
    case Qt::Key_Return:
        return 0xff0d;
    // Qt's Key_Enter is the keypad's key, which has a keysym of its own, apart from Return.
    case Qt::Key_Enter:
        return 0xff8d;
    case Qt::Key_Insert:
        return 0xff63;
    case Qt::Key_Delete:
        return 0xffff;
    case Qt::Key_Pause:
        return 0xff13;
    case Qt::Key_Print:
        return 0xff61;
    case Qt::Key_Home:
        return 0xff50;
    case Qt::Key_End:
        return 0xff57;
    case Qt::Key_Left:
        return 0xff51;
    case Qt::Key_Up:
        return 0xff52;
    case Qt::Key_Right:
        return 0xff53;
    case Qt::Key_Down:
        return 0xff54;
    case Qt::Key_PageUp:
        return 0xff55;
    case Qt::Key_PageDown:
        return 0xff56;
    default:
        return 0;
    }
}

// The whole keyboard mapping: key code to its symbols.
struct TKeyMap {
    xcb_keycode_t first = 0;
    int perCode = 0;
    std::vector<xcb_keysym_t> syms;

    // The symbols lie in one flat table, perCode entries to a key. With first 8 and perCode 7,
    // code 38 at level 1 is entry 30 * 7 + 1 = 211. A code below first wraps the index, but the
    // first check then yields 0 before the index is used.
    xcb_keysym_t at(xcb_keycode_t code, int level) const {
        const std::size_t i = std::size_t(code - first) * std::size_t(perCode) + std::size_t(level);
        return code >= first && level < perCode && i < syms.size() ? syms[i] : 0;
    }
    // A mapping that could not be read has perCode 0; the count is then 0 rather than a division
    // by zero.
    int count() const { return perCode ? int(syms.size()) / perCode : 0; }
};

TKeyMap readKeyMap(xcb_connection_t* c) {
    TKeyMap map;
    const xcb_setup_t* setup = xcb_get_setup(c);
    map.first = setup->min_keycode;
    // The count includes both ends: key codes 8 to 255 make 248, which still fits the request's
    // single byte.
    const auto r = XcbReply(
        c, xcb_get_keyboard_mapping_reply,
        xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(setup->max_keycode - setup->min_keycode + 1)),
        "reading the keyboard mapping");
    if (!r)
        return map;
    map.perCode = r->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.get());
    // The symbols lie inside the reply, so they are copied for the map to outlive it.
    map.syms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r.get()));
    return map;
}

} // namespace

TX11GlobalKeys* TX11GlobalKeys::instance() {
    static QPointer<TX11GlobalKeys> keys;
    if (keys)
        return keys;
    xcb_connection_t* c = XcbConnection();
    if (!c)
        return nullptr;
    keys = new TX11GlobalKeys(c);
    return keys;
}

TX11GlobalKeys::TX11GlobalKeys(xcb_connection_t* c) : QObject(qGuiApp), m_c(c), m_root(XcbRootWindow(c)) {
    qGuiApp->installNativeEventFilter(this);
}

TX11GlobalKeys::~TX11GlobalKeys() {
    if (qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

void TX11GlobalKeys::readModifierMapping() {
    // Which of Mod1..Mod5 hold Alt, Super and Num Lock on this server.
    const auto r = XcbReply(m_c, xcb_get_modifier_mapping_reply, xcb_get_modifier_mapping(m_c),
                            "reading the modifier mapping");
    // Without an answer the masks keep the values they had.
    if (!r)
        return;
    const TKeyMap map = readKeyMap(m_c);
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(r.get());
    const int per = r->keycodes_per_modifier;
    std::optional<uint16_t> alt, super, numLock;
    // The table has one row per modifier, in the order Shift, Lock, Control, Mod1 to Mod5. Row 3
    // is therefore Mod1, and 1 << 3 = 8 is its mask bit.
    for (int mod = 3; mod < 8; ++mod) {
        for (int k = 0; k < per; ++k) {
            const xcb_keycode_t code = codes[mod * per + k];
            // Rows have equal length, and unused places are filled with key code 0.
            if (!code)
                continue;
            for (int level = 0; level < std::min(map.perCode, 2); ++level) {
                const xcb_keysym_t sym = map.at(code, level);
                const auto bit = uint16_t(1u << mod);
                // The first modifier found wins: if Alt sits on both Mod1 and Mod4, Mod1 is kept.
                if ((sym == 0xffe9 || sym == 0xffea) && !alt) // Alt_L, Alt_R
                    alt = bit;
                else if ((sym == 0xffeb || sym == 0xffec) && !super) // Super_L, Super_R
                    super = bit;
                else if (sym == 0xff7f && !numLock) // Num_Lock
                    numLock = bit;
            }
        }
    }
    // The usual assignments stand in for symbols not found, also when the keyboard mapping could
    // not be read.
    m_alt = alt.value_or(XCB_MOD_MASK_1);
    m_super = super.value_or(XCB_MOD_MASK_4);
    m_numLock = numLock.value_or(XCB_MOD_MASK_2);
}

// The server matches a grab's modifiers exactly, so a key grabbed without the lock bits would go
// unnoticed while Caps Lock or Num Lock is on. With Num Lock on Mod2, Ctrl+Alt (0x0c) is grabbed
// as 0x0c, 0x0e, 0x1c and 0x1e.
QList<uint16_t> TX11GlobalKeys::lockStates() const {
    return {0, XCB_MOD_MASK_LOCK, m_numLock, uint16_t(XCB_MOD_MASK_LOCK | m_numLock)};
}

std::optional<TX11GlobalKeys::TGrab> TX11GlobalKeys::resolve(QKeyCombination keys) {
    const xcb_keysym_t sym = keysymOf(int(keys.key()));
    if (!sym)
        return std::nullopt;
    // Both mappings are read afresh for each call, so a keyboard layout changed since the last one
    // is taken into account. This must precede the use of m_alt and m_super below.
    readModifierMapping();
    const TKeyMap map = readKeyMap(m_c);
    std::optional<xcb_keycode_t> found;
    // The key that has the symbol unshifted, else one that has it shifted.
    for (int level = 0; level < std::min(map.perCode, 2) && !found; ++level)
        for (int i = 0; i < map.count() && !found; ++i)
            if (map.at(xcb_keycode_t(map.first + i), level) == sym)
                found = xcb_keycode_t(map.first + i);
    if (!found)
        return std::nullopt;
    TGrab g;
    g.keycode = *found;
    const Qt::KeyboardModifiers m = keys.keyboardModifiers();
    if (m & Qt::ShiftModifier)
        g.modifiers |= XCB_MOD_MASK_SHIFT;
    if (m & Qt::ControlModifier)
        g.modifiers |= XCB_MOD_MASK_CONTROL;
    if (m & Qt::AltModifier)
        g.modifiers |= m_alt;
    if (m & Qt::MetaModifier)
        g.modifiers |= m_super;
    return g;
}

// Grabs the key for all lock states or for none: the first refusal ends the loop, and the grabs
// made before it are undone. Each grab is checked, which costs a round trip but tells at once
// whether the server accepted it.
TKeyGrab TX11GlobalKeys::grabAll(const TGrab& g) {
    QList<uint16_t> done;
    TKeyGrab result = TKeyGrab::Grabbed;
    for (const uint16_t lock : lockStates()) {
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(m_c, 0, m_root, uint16_t(g.modifiers | lock), g.keycode, XCB_GRAB_MODE_ASYNC,
                                 XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(m_c, cookie)) {
            // BadAccess means that another client holds the same combination. Other errors are
            // logged and count as a key that cannot be grabbed.
            result = error->error_code == kBadAccess ? TKeyGrab::Taken : TKeyGrab::NoSuchKey;
            if (result != TKeyGrab::Taken)
                LogXcbError(error, "grabbing a global key");
            else
                std::free(error);
            break;
        }
        done.append(lock);
    }
    if (result != TKeyGrab::Grabbed)
        for (const uint16_t lock : done)
            xcb_ungrab_key(m_c, g.keycode, m_root, uint16_t(g.modifiers | lock));
    xcb_flush(m_c);
    return result;
}

void TX11GlobalKeys::ungrabAll(const TGrab& g) {
    for (const uint16_t lock : lockStates())
        xcb_ungrab_key(m_c, g.keycode, m_root, uint16_t(g.modifiers | lock));
    xcb_flush(m_c);
    // The release of a key let go after the ungrab may not arrive here. Left in m_down, the key
    // would have its next press taken for a repeat.
    m_down.remove(g.keycode);
}

TKeyGrab TX11GlobalKeys::grab(int id, QKeyCombination keys) {
    // The id's old grab goes first, so it is gone even when the new one fails. An empty
    // combination thus just clears the id and counts as success.
    release(id);
    if (keys.key() == Qt::Key(0) || keys.key() == Qt::Key_unknown)
        return TKeyGrab::Grabbed;
    const std::optional<TGrab> g = resolve(keys);
    if (!g)
        return TKeyGrab::NoSuchKey;
    const TKeyGrab result = grabAll(*g);
    if (result == TKeyGrab::Grabbed)
        m_grabs.insert(id, *g);
    return result;
}

void TX11GlobalKeys::release(int id) {
    const auto it = m_grabs.find(id);
    if (it == m_grabs.end())
        return;
    // Copied, because erasing invalidates the iterator.
    const TGrab g = *it;
    m_grabs.erase(it);
    ungrabAll(g);
}

// Tests a combination by grabbing it for real and letting go at once. Unlike grab(), it answers
// NoSuchKey for an empty combination, since that has no keysym.
TKeyGrab TX11GlobalKeys::tryGrab(QKeyCombination keys) {
    const std::optional<TGrab> g = resolve(keys);
    if (!g)
        return TKeyGrab::NoSuchKey;
    // A grab of our own would be replaced and then released by the trial.
    for (const TGrab& held : std::as_const(m_grabs))
        if (held.keycode == g->keycode && held.modifiers == g->modifiers)
            return TKeyGrab::Grabbed;
    const TKeyGrab result = grabAll(*g);
    if (result == TKeyGrab::Grabbed)
        ungrabAll(*g);
    return result;
}

bool TX11GlobalKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || m_grabs.isEmpty())
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    // Events of grabs on the root window name the root as their event window; keys typed into the
    // program's own windows go on to Qt.
    if (key->event != m_root)
        return false;
    if (type == XCB_KEY_RELEASE) {
        m_down.remove(key->detail);
        return false;
    }
    // Only the low byte holds modifiers; mouse buttons and the keyboard group lie above it. The
    // lock bits are removed to match the stored mask: with Num Lock on Mod2, 0x1c becomes 0x0c.
    const auto state = uint16_t(key->state & 0xff & ~(XCB_MOD_MASK_LOCK | m_numLock));
    for (auto it = m_grabs.cbegin(); it != m_grabs.cend(); ++it) {
        if (it->keycode != key->detail || it->modifiers != state)
            continue;
        // A press with no release since the last one is swallowed, so holding the key runs the
        // command once.
        if (m_down.contains(key->detail))
            return true; // held: the key repeats
        m_down.insert(key->detail);
        if (pressed) {
            // Once the event is handled: the command may open a modal dialog.
            const int id = it.key();
            QMetaObject::invokeMethod(
                this,
                [this, id] {
                    // Checked again, as the callback may have been cleared while the call was
                    // queued. The id was copied because the iterator is not valid by then.
                    if (pressed)
                        pressed(id);
                },
                Qt::QueuedConnection);
        }
        // A matched press stops here and does not reach Qt, even when no callback is set.
        return true;
    }
    return false;
}

} // namespace Platform

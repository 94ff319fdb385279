// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hiding every note for a moment and bringing back exactly those: which notes the hiding
// took away, so that showing again leaves the ones the user had hidden alone.

#include <QList>

#include <utility>

template <typename Note> class THideAll {
public:
    // Whether notes are hidden by hiding all now.
    bool active() const { return !m_taken.isEmpty(); }
    // Whether hiding all took this note away.
    bool tookAway(const Note& note) const { return m_taken.contains(note); }

    // Takes the notes shown now away; returns those to hide (none while already active).
    QList<Note> hide(const QList<Note>& shown) {
        if (active())
            return {};
        m_taken = shown;
        return m_taken;
    }
    // Ends the state; returns the notes to show again (none when it was not active).
    QList<Note> show() { return std::exchange(m_taken, {}); }
    // hide() when not active, else show().
    QList<Note> toggle(const QList<Note>& shown) { return active() ? show() : hide(shown); }
    // A note that goes away (deleted, or shown by other means) is no longer brought back.
    void forget(const Note& note) { m_taken.removeAll(note); }

private:
    QList<Note> m_taken;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NoteFormUnit.h"

#include "common/SettingsUnit.h"
#include "notes/NotePlaces.h"

#include <utility>

QPoint TNoteForm::NormalPosition() const {
    return !isVisible() && m_hiddenAt ? *m_hiddenAt : Place();
}

void TNoteForm::hideEvent(QHideEvent* event) {
    m_hiddenAt = Place();
    EndWriting();
    QWindow::hideEvent(event);
    MarkSettingsChanged();
}

void TNoteForm::showEvent(QShowEvent* event) {
    // Always placed explicitly, so that the window manager never chooses the place
    // (Qt forgets an earlier explicit position when it re-creates the native window).
    const QPoint at = m_hiddenAt ? *m_hiddenAt : Place();
    m_hiddenAt.reset();
    placeWindow(at);
    // Runs before the window is mapped, so the first thing on the screen is the picture.
    if (m_showPicture) {
        const TNotePicture* picture = std::exchange(m_showPicture, nullptr);
        UpdateLayered(picture->canvas, MouseInside ? HoverTransp : Transp, picture->covered);
        // Composed from the note as it is: nothing can change it between the two.
        m_drawnLook = m_drawn ? CurrentLook() : std::nullopt;
    } else {
        Redraw();
    }
    // Before the window is mapped, once its picture's size is known.
    KeepWithinReach(ScreenAreas());
    QWindow::showEvent(event);
    MarkSettingsChanged();
}

QPoint TNoteForm::Place() const {
    // On X11 the window manager confirms each move later, and a confirmation of an older
    // move can come after a newer one was asked for: until the last one is confirmed (or
    // taken as refused after a while) the window stands where it was last sent.
    const QPoint reported = m_surface ? m_surface->position() : position();
    if (m_movedTo && reported != *m_movedTo && m_movedAt.isValid() && m_movedAt.elapsed() < 1000)
        return *m_movedTo;
    return reported;
}

void TNoteForm::PlaceAt(const QPoint& device) {
    // Put back where it is shown (the list hides and shows a note so): the stored place stays.
    if (m_reach && device != m_reach->shown)
        m_reach.reset();
    placeWindow(device);
}

void TNoteForm::placeWindow(const QPoint& device) {
    if (!isVisible())
        m_hiddenAt = device;
    if (m_surface)
        m_surface->setPosition(device);
    else
        setPosition(device);
    m_movedTo = device;
    m_movedAt.start();
}

QSize TNoteForm::DeviceSize() const {
    return m_surface ? m_surface->size() : size();
}

QPoint TNoteForm::StoredPosition() const {
    return m_reach ? m_reach->stored : NormalPosition();
}

void TNoteForm::KeepWithinReach(const QList<QRect>& areas) {
    if (!m_drawn)
        return;
    const QPoint stored = StoredPosition();
    const std::optional<QPoint> move = MoveIntoReach(DeviceFaceRect().translated(stored - Place()), areas);
    if (!move) {
        if (m_reach) {
            m_reach.reset();
            placeWindow(stored);
        }
        return;
    }
    const QPoint shown = stored + *move;
    m_reach = TReachPlace{stored, shown};
    if (Place() != shown)
        placeWindow(shown);
}

QRect TNoteForm::DeviceFaceRect() const {
    const QRect window(Place(), DeviceSize());
    return m_covered.isEmpty() ? window : m_covered.translated(window.topLeft()) & window;
}

void TNoteForm::MoveWindow(const QPoint& to) {
    PlaceAt(to);
    FormMoved();
    // During a drag too: a long drag is written every few seconds.
    MarkSettingsChanged();
}

void TNoteForm::FormMoved() {
    if (!Grouped || !Moving)
        return;
    const QPoint now = Place();
    const QPoint offset(now.x() - LastLeft, now.y() - LastTop);
    if (NoteCollection && !offset.isNull()) {
        // Followers have Moving false, so their own notifications carry nobody along.
        const QList<TNoteForm*> notes = NoteCollection->Items;
        for (TNoteForm* g : notes) {
            if (g == this || !g->Grouped || !g->isVisible())
                continue;
            g->Moving = false;
            g->MoveWindow(g->Place() + offset);
        }
    }
    LastLeft = now.x();
    LastTop = now.y();
}

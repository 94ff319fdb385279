// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NoteFormUnit.h"

#include "common/DialogsUnit.h"
#include "common/Errors.h"
#include "common/SettingsUnit.h"
#include "notes/DestructionHelperUnit.h"
#include "notes/NoteAccessible.h"
#include "notes/NotePropertiesFormUnit.h"
#include "skins/SkinsUnit.h"

#include <QCoreApplication>
#include <QMenu>

qint32 ActivationCounter = 0;

TNoteForm::TNoteForm() {
    InstallNoteAccessible();
    m_surface = Platform::createLayeredSurface(this);
    m_surface->redrawRequest = [this] {
        Redraw();
    };
    connect(this, &QWindow::activeChanged, this, [this] {
        if (isActive())
            FormActivate();
        else
            Later([this] { EndWritingUnlessFocused(); });
    });
    FormCreate();
}

TNoteForm::~TNoteForm() {
    // Should the application tear notes down before it quits, the save still comes first.
    if (QCoreApplication::closingDown())
        TDestructionHelper::Finish();
    FormDestroy();
}

void TNoteForm::FormCreate() {
    Font = TFont();
    Transp = 255;
    HoverTransp = 255;
    Scale = 1.0;
    Angle = 0;
    ActivationStamp = ++ActivationCounter;
    TDestructionHelper::Replace();
}

void TNoteForm::FormActivate() {
    ActivationStamp = ++ActivationCounter;
}

void TNoteForm::FormDestroy() {
    // The font is a value; the surface frees the window system's copy of the picture.
    m_surface.reset();
}

QString TNoteForm::SkinName() const {
    if (!OwnSkinName.isEmpty() || !Skin)
        return OwnSkinName;
    return Skin->name;
}

TFont FontAfterSkinChange(const TFont& font, const TFont& oldDefault, const TFont& newDefault) {
    if (font == oldDefault)
        return newDefault;
    TFont result = font;
    if (font.Color == oldDefault.Color)
        result.Color = newDefault.Color;
    return result;
}

void TNoteForm::UseSkin(TSkin* skin) {
    Skin = skin;
    OwnSkinName.clear();
}

TNoteGeometry TNoteForm::Geometry() const {
    if (!Skin)
        return NoteGeometry(0, 0, Scale, Angle);
    return NoteGeometry(Skin->width, Skin->height, Scale, Angle);
}

void TNoteForm::SetClickThrough(bool on) {
    ClickThrough = on;
    MarkSettingsChanged();
    if (m_surface)
        m_surface->setClickThrough(on);
    // No leave can come any more: the note must not stay in its hover look.
    if (on && MouseInside) {
        MouseInside = false;
        RedrawAlpha();
    }
}

bool TNoteForm::OnAllWorkspaces() const {
    return m_surface && m_surface->onAllWorkspaces();
}

void TNoteForm::SetOnAllWorkspaces(bool on) {
    if (m_surface)
        m_surface->setOnAllWorkspaces(on);
    MarkSettingsChanged();
}

bool TNoteForm::StayOnTop() const {
    if (m_ownStayOnTop)
        return *m_ownStayOnTop;
    return m_surface ? m_surface->staysOnTop() : true;
}

void TNoteForm::SetStayOnTop(bool on) {
    if (m_ownStayOnTop)
        m_ownStayOnTop = on; // applied when the note leaves the front
    else if (m_surface)
        m_surface->setStaysOnTop(on);
    MarkSettingsChanged();
}

void TNoteForm::BringToFront() {
    if (!m_ownStayOnTop) {
        m_ownStayOnTop = StayOnTop();
        if (m_surface)
            m_surface->setStaysOnTop(true);
    }
    raise();
}

void TNoteForm::LeaveFront() {
    if (!m_ownStayOnTop)
        return;
    const bool own = *std::exchange(m_ownStayOnTop, std::nullopt);
    if (m_surface)
        m_surface->setStaysOnTop(own);
}

namespace {

// What the properties dialog can change, to undo it as one step. The skin goes by name:
// the library may have replaced the skin object by the time of the undo.
struct TPropertiesState {
    QString text;
    TFont font;
    quint8 transp = 255;
    quint8 hoverTransp = 255;
    QString skin;
    double scale = 1;

    explicit TPropertiesState(const TNoteForm& note)
        : text(note.Text), font(note.Font), transp(note.Transp), hoverTransp(note.HoverTransp),
          skin(note.SkinName()), scale(note.Scale) {}
    bool operator==(const TPropertiesState&) const = default;

    void applyTo(TNoteForm& note) const {
        note.Text = text;
        note.Font = font;
        note.Transp = transp;
        note.HoverTransp = hoverTransp;
        if (skin != note.SkinName() && SkinLibrary) {
            try {
                if (TSkin* s = SkinLibrary->getSkin(skin))
                    note.UseSkin(s);
            } catch (const TacklyError&) {
                // The skin cannot be loaded any more: the note keeps the one it has.
            }
        }
        note.Scale = scale;
        note.Redraw();
        MarkSettingsChanged();
    }
};

} // namespace

bool TNoteForm::ShowProperties(bool newNote) {
    EndWriting();
    const TPropertiesState before(*this);
    TNotePropertiesForm form;
    form.NewNote = newNote;
    form.LoadFromNote(this);
    const bool accepted = Dialogs::execModal(form) == QDialog::Accepted;
    const TPropertiesState after(*this);
    // A new note's dialog is its making, no step of its history.
    if (!newNote && !(after == before))
        m_writing.pushChange(QString(),
                             [this, before, after](bool redo) { (redo ? after : before).applyTo(*this); });
    return accepted;
}

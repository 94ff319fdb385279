#pragma once
// One note: its state and its window in one object. The window has no backing store of its
// own; its picture is handed to the platform layer, which keeps it where the window system
// can repaint it without the program.

#include "app/GlobalsUnit.h"
#include "notes/ImageUtils.h"
#include "platform/Platform.h"

#include <QDateTime>
#include <QWindow>

#include <memory>
#include <optional>

class QDomElement;
class TSkin;
class TXmlElement;

// Incremented whenever a note is constructed or activated; notes keep the value.
extern qint32 ActivationCounter;

// Date-times as days since 1899-12-30 00:00 local time, the fraction the time of day.
double DateTimeToDouble(const QDateTime& dateTime);
QDateTime DoubleToDateTime(double value);
double Now();

class TNoteForm : public QWindow {
    Q_OBJECT
public:
    TNoteForm();
    ~TNoteForm() override;

    // The note.
    TSkin* Skin = nullptr;
    double Scale = 1.0;
    double Angle = 0.0;
    QString Text;
    TFont Font;
    quint8 Transp = 255;
    quint8 HoverTransp = 255;
    bool Grouped = false;
    bool Locked = false;
    bool ClickThrough = false;
    bool ShowAtStart = false;
    double CreateTime = 0;
    qint32 ActivationStamp = 0;

    // Interaction, never stored.
    bool Moving = false;
    bool MouseInside = false;
    qint32 DownX = 0;
    qint32 DownY = 0;
    qint32 LastLeft = 0;
    qint32 LastTop = 0;

    void FormCreate();
    void FormActivate();
    void FormDestroy();

    // Fills the note from a Note element; raises TacklyError at the first missing or bad
    // item (fields set before it stay set). Draws nothing.
    void ReadFromXml(const QDomElement& element);
    // Writes every attribute and child into the empty Note element given.
    void WriteToXml(TXmlElement& element) const;

    // Composes the picture anew and hands it to the window.
    void Redraw();
    void UpdateLayered(const QImage& canvas, quint8 alpha, const QRect& covered = QRect());

    void SetClickThrough(bool on);
    bool StayOnTop() const;
    // Switches the band on the live window without hiding, moving or activating it.
    void SetStayOnTop(bool on);

    // Opens the properties dialog on this note; true when it was closed with OK.
    bool ShowProperties();

    // The window's left and top edge; kept while the window is hidden.
    QPoint NormalPosition() const;

    // The geometry the next Redraw uses.
    TNoteGeometry Geometry() const;
    Platform::TLayeredSurface* Surface() const { return m_surface.get(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::unique_ptr<Platform::TLayeredSurface> m_surface;
    bool m_drawn = false;
    // Where the window was when it was hidden: a withdrawn window's own position is
    // whatever the window manager left behind.
    std::optional<QPoint> m_hiddenAt;
};

// ---------------------------------------------------------------------------------------
// TNotes: the program's list of notes.
// ---------------------------------------------------------------------------------------

#include <QList>
#include <QPointer>

class TNotes {
public:
    TNotes();
    // Releases the list only; the windows go with DestroyAllNotes.
    ~TNotes();
    TNotes(const TNotes&) = delete;
    TNotes& operator=(const TNotes&) = delete;

    // Every note of the run that was loaded or added and not deleted. Not owned.
    QList<TNoteForm*> Items;

    // One note per child node of `notes`, in document order; a child that cannot be read
    // is skipped. Raises TacklyError when `notes` is null.
    void LoadFromXml(const QDomElement& notes);
    // Sorts Items by ActivationStamp (the order stays) and appends one Note child each. A
    // note that fails to write is left out; the others are still written.
    void SaveToXml(TXmlElement& notes);
    // A new note on a random skin, edited in the properties dialog; appended to Items and
    // returned on OK, destroyed on Cancel (nullptr). Raises TacklyError when no skin can
    // be had; no note is left behind then.
    TNoteForm* AddNote();
    // Every note window of the run is made here, so that the program end can destroy
    // them all, the most recently created first (DestroyAllNotes).
    TNoteForm* CreateNote();
    // Takes the note out of Items and destroys its window.
    void DestroyNote(TNoteForm* note);
    void DestroyAllNotes();

private:
    // In order of creation; a window destroyed elsewhere turns null.
    QList<QPointer<TNoteForm>> m_created;
};

extern TNotes* NoteCollection;

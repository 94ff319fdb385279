// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One note: its state and its window in one object. The window has no backing store of its
// own; its picture is handed to the platform layer, which keeps it where the window system
// can repaint it without the program.

#include "common/GlobalsUnit.h"
#include "common/XmlUnit.h"
#include "notes/ImageUtils.h"
#include "notes/NoteCollection.h"
#include "notes/NoteDates.h"
#include "notes/NoteWriting.h"
#include "platform/Platform.h"

#include <QElapsedTimer>
#include <QWindow>

#include <memory>
#include <optional>
#include <utility>

class QAction;
class QInputMethodQueryEvent;
class QMenu;
class TSkin;
struct TNoteCommand;

// Incremented whenever a note is constructed or activated; notes keep the value.
extern qint32 ActivationCounter;

// A note's window canvas with the part of it the face covers, composed without the window.
struct TNotePicture {
    QImage canvas;
    QRect covered;
};

// The note's font after its skin changed from one with the default font `oldDefault` to one
// with `newDefault`: a font never changed follows the skin whole, and the old skin's text
// colour follows it also when face or size were chosen, since it may not be readable on
// the new skin. A chosen colour stays.
TFont FontAfterSkinChange(const TFont& font, const TFont& oldDefault, const TFont& newDefault);
// Composes the canvas from an unscaled face; safe on any thread.
TNotePicture ComposePicture(const QImage& face, double scale, double angle);
// What names the picture of a note at rest with these values, drawn with `drawing` (the
// process's Platform::DrawingIdentity()) and `textColor` (the font's colour as drawn).
QByteArray PictureIdentity(const QByteArray& drawing, const TSkin& skin, const QString& text,
                           const TFont& font, const QColor& textColor, double scale, double angle);
// The picture of a note at rest as a start shows it: the one kept for `identity` in the cache
// folder, or else composed and kept there. Pixel for pixel what composing it gives; safe on
// any thread.
TNotePicture StartPicture(const QByteArray& identity, TSkin& skin, const QString& text, const TFont& font,
                          double scale, double angle);

// The face last drawn while writing and what it shows, so that the next one repaints only
// the lines that changed.
struct TWritingFace {
    QImage face;
    const TSkin* skin = nullptr;
    QString folder;
    TFont font;
    QString text;
    qreal scroll = 0;
    qreal contentBottom = 0;
    TNoteEditView view;
    TPreedit preedit;
    // The canvas composed from it and its geometry.
    QImage canvas;
    QRect covered;
    double canvasScale = 0;
    double canvasAngle = 0;
};

class TNoteForm : public QWindow, public TNoteWritingHost {
    Q_OBJECT
public:
    TNoteForm();
    ~TNoteForm() override;

    // The note. Skin is null for a note no installed skin can draw.
    TSkin* Skin = nullptr;
    // The skin the document names when Skin is not that skin (its package is installed
    // but cannot be used) or is null; empty when Skin is the note's own.
    QString OwnSkinName;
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
    // When anything the document stores of the note last changed (days, as CreateTime).
    double ChangeTime = 0;
    qint32 ActivationStamp = 0;
    // The note's element as last written, or as this version writes what it just read: a
    // save that writes something else stamps ChangeTime. Never changed in place.
    std::shared_ptr<const TXmlElement> StoredElement;
    // Right after ReadFromXml: StoredElement becomes the note as it stands once the
    // collection has shown it or not (ShowAtStart), so that how another program spelt the
    // element (attribute order, number formats) is no change of the note's own.
    void TakeStoredState();
    // Everything WriteToXml writes of the note's own, as values (what a newer version stored
    // aside): equal values write the same element.
    struct TSavedState {
        QString skin;
        std::int64_t scale = 0; // as written: hundred-thousandths
        std::int64_t angle = 0; // hundredths of a degree
        quint8 transp = 0;
        quint8 hoverTransp = 0;
        TFont font;
        bool grouped = false;
        bool visible = false;
        bool stayOnTop = false;
        bool locked = false;
        bool clickThrough = false;
        bool allWorkspaces = false;
        double createTime = 0;
        double changeTime = 0;
        QString text;
        QPoint at;
        quint64 unknownGeneration = 0;
        bool operator==(const TSavedState&) const = default;
    };
    TSavedState SavedState() const;
    // The element the last save wrote, and the state it was written from: a save that finds
    // the note in the same state takes that element again instead of building it anew.
    std::optional<TSavedState> LastSaved;
    std::shared_ptr<TXmlElement> LastSavedElement;

    // Taken off the screen by hiding all notes: still stored as visible.
    bool HiddenWithAll = false;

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
    // item (fields set before it stay set). Draws nothing. What the element holds beyond
    // what this version reads is kept for the writing.
    void ReadFromXml(const TXmlElement& element);
    // Writes every attribute and child into the empty Note element given, and after them
    // what the element read held beyond them.
    void WriteToXml(TXmlElement& element) const;
    // The same from a state read before: SavedState() is all it reads of the note.
    void WriteToXml(TXmlElement& element, const TSavedState& state) const;
    // The skin name the document gets.
    QString SkinName() const;
    // Draws the note with `skin` from now on; it becomes the note's own.
    void UseSkin(TSkin* skin);

    // Composes the picture anew and hands it to the window.
    void Redraw();
    // Shows the window with a picture composed beforehand for its present state, instead of
    // composing one; a null canvas composes as show() does.
    void ShowWithPicture(const TNotePicture& picture);
    void UpdateLayered(const QImage& canvas, quint8 alpha, const QRect& covered = QRect());

    void SetClickThrough(bool on);
    bool StayOnTop() const;
    // Switches the band on the live window without hiding, moving or activating it.
    void SetStayOnTop(bool on);
    // Puts the note in front of every window, in the topmost band whatever its own setting,
    // until LeaveFront; StayOnTop and SetStayOnTop mean the note's own setting meanwhile.
    void BringToFront();
    void LeaveFront();
    // Whether the note shows on every workspace; stored as `allworkspaces`.
    bool OnAllWorkspaces() const;
    void SetOnAllWorkspaces(bool on);

    // Opens the properties dialog on this note; true when it was closed with OK. A new
    // note's typed text is not thrown away without asking.
    bool ShowProperties(bool newNote = false);

    // What the user does with the note. Handlers take what the events carry: positions in
    // the window (device pixels), the key as labelled (see Platform::keyWithoutShift), the wheel's delta.
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void FormMouseDown(const QPoint& at);
    void FormMouseMove(const QPoint& at, Qt::MouseButtons buttons);
    void FormMouseUp();
    void FormMouseWheel(int delta, Qt::KeyboardModifiers modifiers);
    void MouseEnter();
    void MouseLeave();
    // The window-moved handler: a user move of a grouped note carries the other shown
    // grouped notes along by the same offsets.
    void FormMoved();

    void ChangeScale(bool up, bool precise);
    void Rotate(bool up, bool precise);
    void ChangeTextSize(bool up, bool precise);
    // A scale, angle or text size step from a key or the wheel; nothing for other actions.
    void ApplyStep(const TNoteCommand& command);
    // Limits a scale for this note's skin.
    void ClampScale(float& s) const;

    // The context menu, made on first use; its captions and checks are set each time it
    // opens (TntPopupMenu1Popup).
    QMenu* PopupMenu();
    void TntPopupMenu1Popup();
    QAction* opt2511 = nullptr;
    QAction* nList = nullptr;
    QAction* nAdd = nullptr;
    QAction* nVisible = nullptr;
    QAction* nStayOnTop = nullptr;
    QAction* nAllWorkspaces = nullptr;
    QAction* nclickThrough = nullptr;
    QAction* nGrouped = nullptr;
    QAction* nLocked = nullptr;
    QAction* NoteProps = nullptr;
    QAction* nDelete = nullptr;
    QAction* nEditText = nullptr;
    QAction* nChecklist = nullptr;
    QAction* nAbout = nullptr;
    QAction* nClose = nullptr;
    void nVisibleClick();
    void nStayOnTopClick();
    void nAllWorkspacesClick();
    void nclickThroughClick();
    void nGroupedClick();
    void nLockedClick();
    void NotePropsClick();
    void nDeleteClick();
    void nEditTextClick();
    void nChecklistClick();

    // Writing on the note (NoteWritingWindow.cpp). A locked, click-through or skinless
    // note never writes; `caret` -1 starts at the end of the text.
    bool CanWrite() const;
    bool BeginWriting(int caret = -1);
    void EndWriting();
    bool IsWriting() const { return m_writing.active(); }
    TNoteWriting& Writing() { return m_writing; }
    // Where a point of the window (device pixels) lies on the unscaled face, and back.
    QPointF FacePoint(const QPointF& window) const;
    QTransform FaceToWindow() const;

    // TNoteWritingHost
    const QString& writingText() const override { return Text; }
    void setWritingText(const QString& text) override;
    TSkin* writingSkin() const override { return Skin; }
    const TFont& writingFont() const override { return Font; }
    void writingChanged() override;
    void writingEnded() override;

    // Positions and sizes of the note are device pixels of the screen, 1:1 with the stored
    // x, y and the picture, whatever Qt's scale factor (QWindow's own are logical pixels).

    // The window's left and top edge; kept while the window is hidden.
    QPoint NormalPosition() const;
    // Where the window stands as far as the program moved it: a move not yet confirmed by
    // the window system counts as done.
    QPoint Place() const;
    // Puts the window's top-left corner there, shown or hidden, without the window-moved
    // handler (moves made by the program carry no group along).
    void PlaceAt(const QPoint& device);
    // The window's size: the picture's.
    QSize DeviceSize() const;
    // Where the note is stored: its place, or the place it had before it was shown
    // elsewhere to keep it within reach.
    QPoint StoredPosition() const;
    // Moves the note near the nearest of `areas` (device pixels) when its picture at its
    // stored place lies wholly outside them all, keeping the stored place; back there when
    // that is in reach again. A move by the user or the program makes the new place the
    // stored one.
    void KeepWithinReach(const QList<QRect>& areas);
    // The part of the screen the drawn note covers, device pixels; the whole window before
    // the first picture.
    QRect DeviceFaceRect() const;

    // The geometry the next Redraw uses.
    TNoteGeometry Geometry() const;
    Platform::TLayeredSurface* Surface() const { return m_surface.get(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override; // enter and leave, input methods
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Places the window and runs the window-moved handler, as a move of the window does.
    void MoveWindow(const QPoint& to);
    void ShowPopupMenu(const QPoint& globalPos);
    // The pointer's share of the writing mode and the check boxes; true when it took the event.
    bool WritingMousePress(QMouseEvent* event);
    bool WritingMouseMove(QMouseEvent* event);
    bool WritingDoubleClick(QMouseEvent* event);
    // Keys that start writing or undo on a note not being written in; true when taken.
    bool WritingKey(QKeyEvent* event);
    void WritingInputMethodQuery(QInputMethodQueryEvent* event);
    // Ends writing once the note has lost the focus for good (not to its own menu).
    void EndWritingUnlessFocused();
    // The unscaled face to compose, with what the writing mode draws.
    QImage WritingFace(QRect* changed = nullptr);
    // What a picture of the note shows, its constant alpha aside; none while writing or
    // without a skin.
    struct TLook {
        const TSkin* skin;
        QString folder;
        QString text;
        TFont font;
        double scale;
        double angle;
        bool operator==(const TLook&) const = default;
    };
    std::optional<TLook> CurrentLook() const;
    // Shows the note with the alpha of its hover state: the picture the window has, when it
    // still shows the note as it is, keeps its pixels.
    void RedrawAlpha();
    // Runs `f` once the current event is handled, unless the note is gone by then.
    template <typename F> void Later(F f);

    std::unique_ptr<QMenu> m_menu;
    TNoteWriting m_writing{*this};
    std::unique_ptr<TWritingFace> m_writingFace;
    std::optional<QPoint> m_movedTo;
    QElapsedTimer m_movedAt;
    std::unique_ptr<Platform::TLayeredSurface> m_surface;
    bool m_drawn = false;
    // The part of the window the last picture covers; empty before the first.
    QRect m_covered;
    // What the last picture handed to the surface shows.
    std::optional<TLook> m_drawnLook;
    // Handed to the window by the next show instead of a Redraw.
    const TNotePicture* m_showPicture = nullptr;
    // Where the window was when it was hidden: a withdrawn window's own position is
    // whatever the window manager left behind.
    std::optional<QPoint> m_hiddenAt;
    // What a newer version stored in the note's element, its font and its attributes.
    struct TUnknownParts {
        TXmlUnknown note, font, attributes;
    };
    TUnknownParts m_unknown;
    // Counts the reads of m_unknown, so that a saved state tells one apart from another.
    quint64 m_unknownGeneration = 0;
    // Set while the note is shown away from its stored place to keep it within reach.
    struct TReachPlace {
        QPoint stored;
        QPoint shown;
    };
    std::optional<TReachPlace> m_reach;
    // The note's own stays-on-top while BringToFront holds it in the topmost band.
    std::optional<bool> m_ownStayOnTop;
    // PlaceAt without making the place the stored one.
    void placeWindow(const QPoint& device);
};

template <typename F> void TNoteForm::Later(F f) {
    // Modal dialogs and boxes run outside the handler that asked for them, so that a menu
    // or a mouse event is finished first; a note deleted meanwhile drops the call.
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

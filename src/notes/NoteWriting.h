// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing on a note: the text being edited, its caret, selection, input-method preedit and
// scroll, every key of the writing mode, and the note's undo history. Free of any window:
// the note hands over key, input-method and pointer events with points already in face
// pixels, and is told through its host when to draw and store.

#include "common/GlobalsUnit.h"
#include "skins/NoteTextLayout.h"

#include <QString>
#include <QTimer>
#include <QUndoStack>

#include <functional>
#include <optional>

class QInputMethodEvent;
class QKeyEvent;
class QMimeData;
class TSkin;
struct TTextEdit;

// What the writing mode edits and how it reaches the note.
class TNoteWritingHost {
public:
    virtual ~TNoteWritingHost() = default;
    virtual const QString& writingText() const = 0;
    // Stores a changed text in the note (and marks the settings changed); draws nothing.
    virtual void setWritingText(const QString& text) = 0;
    // The skin and font the text is laid out with; no skin, no writing.
    virtual TSkin* writingSkin() const = 0;
    virtual const TFont& writingFont() const = 0;
    // The picture must be drawn anew (caret, selection, text or scroll changed).
    virtual void writingChanged() = 0;
    // Writing has ended with this text: a good moment to store it.
    virtual void writingEnded() {}
};

class TNoteWriting {
public:
    explicit TNoteWriting(TNoteWritingHost& host);
    ~TNoteWriting();
    TNoteWriting(const TNoteWriting&) = delete;
    TNoteWriting& operator=(const TNoteWriting&) = delete;

    bool active() const { return m_active; }
    // Starts writing with the caret at `caret` (-1: the end of the text); false without a skin.
    bool begin(int caret = -1);
    // Ends writing; the text stays as it is.
    void end();

    // A key while writing; false when the key is none of the writing mode's (it then does
    // nothing). Escape ends writing.
    bool keyPress(const QKeyEvent& event);
    // Types `text` at the caret (replacing the selection) as a typing step.
    void type(const QString& text);
    // Replaces [start, start + length) with `text` as one step of its own (assistive
    // technology edits); line ends become the stored ones.
    void replaceText(int start, int length, const QString& text);

    // The input method: a commit replaces the selection (or the replacement range), the
    // preedit is shown at the caret until the next event.
    void inputMethod(const QInputMethodEvent& event);
    // Cursor and surrounding text for the input method; the cursor rectangle in face pixels.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const;

    // The pointer, in face pixels. A press inside the text area places the caret (Shift:
    // extends the selection); true when the press was there and is the writing mode's.
    bool inTextArea(QPointF facePoint) const;
    void press(QPointF facePoint, bool extend);
    void dragTo(QPointF facePoint);
    void release();
    bool dragging() const { return m_dragging; }
    void selectWordAt(QPointF facePoint);

    // The position of the check box mark under the point (writing or not), or -1.
    int checkBoxAt(QPointF facePoint);
    // Ticks or clears the box of the mark at `markPosition`, one undo step; false when no
    // mark is there.
    bool tick(int markPosition);
    // Turns the lines of the selection (or the caret's line) into checklist items, or back
    // when all of them are; one undo step. While not writing: every line of the text.
    void toggleChecklist();

    void selectAll();
    void copy() const;
    void cut();
    void paste();
    // Inserts what a clipboard or drop carries: its plain text, or the text of its other
    // formats.
    void insertMime(const QMimeData* mime);

    // Undo and redo of the note's whole history (also while not writing).
    void undo();
    void redo();
    QUndoStack& undoStack() { return m_undo; }
    // Records a change made elsewhere (the properties dialog) as one step: `apply` puts the
    // note into the state before (false) or after (true) it. The change is already made.
    void pushChange(const QString& name, std::function<void(bool after)> apply);

    int caret() const { return m_caret; }
    int anchor() const { return m_anchor; }
    bool hasSelection() const { return m_caret != m_anchor; }
    TTextRange selection() const;
    QString selectedText() const;
    void setSelection(int anchor, int caret);
    const TPreedit& preedit() const { return m_preedit; }
    qreal scroll() const { return m_scroll; }

    // The layout of the text as drawn now: while writing, scrolled and with the preedit;
    // otherwise the note at rest. Made again only when the text, font, skin or preedit changed.
    const TNoteTextLayout& layout();
    // The caret and selection to draw; null while not writing.
    std::optional<TNoteEditView> view() const;
    // The caret rectangle in face pixels (the preedit's caret while composing).
    QRectF caretRect();

private:
    friend class TTextEditCommand;
    // Replaces [start, start + length) with `text` as one undo step; `merge` lets typing of
    // one word join the step before.
    enum class TStep { Typing, Deleting, Other };
    void replace(int start, int length, const QString& text, TStep step, int caretAfter = -1);
    // Applied by the undo commands: the text changes, the caret goes to `caret`.
    void applyText(const QString& text, int anchor, int caret);
    void moveTo(int position, bool extend, bool keepGoal = false);
    void deleteBackward(bool word);
    void deleteForward(bool word);
    void enter();
    // Makes a list rule's new text one step; `select` takes its selection over.
    void applyEdit(const TTextEdit& edit, bool select = true);
    void changed(bool restartBlink = true);
    void showCaret();
    QString text() const { return m_host.writingText(); }
    int clamped(int position) const;
    // Visual left/right on the caret's paragraph.
    bool rightToLeftAt(int position) const;

    TNoteWritingHost& m_host;
    QUndoStack m_undo;
    QTimer m_blink;
    bool m_active = false;
    bool m_caretShown = true;
    bool m_dragging = false;
    // Typing joins the step before only while nothing else happened in between.
    bool m_mergeOpen = false;
    int m_caret = 0;
    int m_anchor = 0;
    qreal m_goalX = qQNaN();
    qreal m_scroll = 0;
    TPreedit m_preedit;

    // The layout last made and what it was made from.
    std::optional<TNoteTextLayout> m_layout;
    QString m_layoutText;
    TFont m_layoutFont;
    const TSkin* m_layoutSkin = nullptr;
    QString m_layoutSkinFolder;
    bool m_layoutWriting = false;
    TPreedit m_layoutPreedit;
};

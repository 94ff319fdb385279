// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NoteWriting.h"

#include "common/Logging.h"
#include "common/Text.h"
#include "notes/NoteListRules.h"
#include "skins/SkinsUnit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QStyleHints>
#include <QTextDocumentFragment>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

// Edits a note's text in place: caret and selection, typing, deleting, clipboard, list edits,
// input methods, mouse selection and undo. The text itself belongs to the host. Text edits made
// here go through replace(), which pushes a TTextEditCommand; the push runs redo(), and that hands
// the new text to the host through applyText(). Moves and edits then meet in changed(), which
// scrolls to the caret, restarts its blinking and tells the host. begin() must succeed before
// keys, input methods or the mouse have an effect, and end() drops the layout but keeps the undo
// history.
bool IsSpace(QChar c) {
    return c.isSpace();
}

} // namespace

// One change of the text: [start, start + removed.size()) became `inserted`. Keeps only what
// changed, so the history costs what was typed and deleted, not copies of the text.
class TTextEditCommand : public QUndoCommand {
public:
    // QUndoStack tries to merge two neighbouring commands only when their ids are equal and not
    // -1, so a step built with id -1 stays on its own.
    enum { TypingId = 1, BackspaceId = 2, DeleteId = 3 };

    TTextEditCommand(TNoteWriting& writing, int start, QString removed, QString inserted, int id,
                     bool mergeable, int anchorBefore, int caretBefore, int caretAfter)
        : m_writing(writing), m_start(start), m_removed(std::move(removed)), m_inserted(std::move(inserted)),
          m_id(id), m_mergeable(mergeable), m_anchorBefore(anchorBefore), m_caretBefore(caretBefore),
          m_caretAfter(caretAfter) {}

    int id() const override { return m_id; }

    // Called on the older command with the newer one, which has already been carried out; on true
    // the stack deletes the newer. The older keeps its own anchor and caret from before, so
    // undoing a merged run returns to where the run began.
    bool mergeWith(const QUndoCommand* other) override {
        const auto* o = static_cast<const TTextEditCommand*>(other);
        if (!o->m_mergeable || o->m_id != m_id)
            return false;
        switch (m_id) {
        case TypingId: {
            // The newer typing must remove nothing and start right where this insertion ends:
            // after "ab" at 5 it has to start at 7. The older step may itself have replaced a
            // selection.
            if (!o->m_removed.isEmpty() || o->m_start != m_start + m_inserted.size() ||
                o->m_inserted.isEmpty() || m_inserted.isEmpty())
                return false;
            // A word and the spaces after it are one step; the next word starts a new one.
            if (IsSpace(m_inserted.back()) && !IsSpace(o->m_inserted.front()))
                return false;
            m_inserted += o->m_inserted;
            break;
        }
        case BackspaceId:
            // Backspacing walks left, so the newer removal must end where this one starts. In
            // "abc", removing "c" at 2 and then "b" at 1 fits, as 1 + 1 is 2, and leaves one step
            // that removes "bc" at 1.
            if (!o->m_inserted.isEmpty() || o->m_start + o->m_removed.size() != m_start ||
                !m_inserted.isEmpty())
                return false;
            m_removed.prepend(o->m_removed);
            m_start = o->m_start;
            break;
        case DeleteId:
            // Deleting forward leaves the caret in place, so both removals share one start and the
            // newer text goes after the older.
            if (!o->m_inserted.isEmpty() || o->m_start != m_start || !m_inserted.isEmpty())
                return false;
            m_removed += o->m_removed;
            break;
        default:
            return false;
        }
        // A redo of the merged step must leave the caret where the last of its parts left it.
        m_caretAfter = o->m_caretAfter;
        return true;
    }

    // Redo passes the caret as the anchor too and so leaves no selection, while undo brings back
    // the selection that stood before the step.
    void redo() override { swap(m_removed, m_inserted, m_caretAfter, m_caretAfter); }
    void undo() override { swap(m_inserted, m_removed, m_anchorBefore, m_caretBefore); }

private:
    void swap(const QString& from, const QString& to, int anchor, int caret) {
        const QString& text = m_writing.text();
        // The text was changed by something that kept no history: this step no longer
        // fits it and is dropped rather than garbling the text.
        if (m_start > text.size() || QStringView(text).mid(m_start, from.size()) != from) {
            setObsolete(true);
            return;
        }
        // Works on a copy, so the host's text changes only through applyText(), which also places
        // the caret and refreshes the view.
        QString changed = text;
        changed.replace(m_start, from.size(), to);
        m_writing.applyText(changed, anchor, caret);
    }

    TNoteWriting& m_writing;
    int m_start;
    QString m_removed;
    QString m_inserted;
    int m_id;
    bool m_mergeable;
    int m_anchorBefore;
    int m_caretBefore;
    int m_caretAfter;
};

namespace {

// A change made elsewhere, already done when it is recorded.
class TOuterChangeCommand : public QUndoCommand {
public:
    TOuterChangeCommand(const QString& name, std::function<void(bool)> apply)
        : QUndoCommand(name), m_apply(std::move(apply)) {}
    // QUndoStack::push() calls redo() at once, though the change has already been made. The first
    // call therefore just sets m_done, and m_apply(true) runs from the second call on, after an
    // undo.
    void redo() override {
        if (m_done)
            m_apply(true);
        m_done = true;
    }
    void undo() override { m_apply(false); }

private:
    std::function<void(bool)> m_apply;
    bool m_done = false;
};

} // namespace

TNoteWriting::TNoteWriting(TNoteWritingHost& host) : m_host(host) {
    QObject::connect(&m_blink, &QTimer::timeout, [this] {
        m_caretShown = !m_caretShown;
        m_host.writingChanged();
    });
}

TNoteWriting::~TNoteWriting() {
    // The commands refer to this object; they go before it.
    m_undo.clear();
}

bool TNoteWriting::begin(int caret) {
    if (!m_host.writingSkin())
        return false;
    // Must be set before changed() below, which scrolls to the caret and starts the blinking only
    // while writing is active.
    m_active = true;
    m_mergeOpen = false;
    m_dragging = false;
    m_preedit = {};
    m_scroll = 0;
    // A negative caret means the end of the text.
    const int at = caret < 0 ? int(text().size()) : clamped(caret);
    m_anchor = m_caret = at;
    // NaN marks that no column is remembered for moving up and down; the next vertical move takes
    // it from the caret.
    m_goalX = qQNaN();
    changed();
    if (lcWriting().isDebugEnabled()) {
        // Where the boxes are, for whoever drives the note from outside (the tests).
        const TNoteTextLayout& l = layout();
        const QString& t = text();
        for (int i = 0; i < t.size(); ++i) {
            // Looks for a box only at the first character of each line, which is index 0 or any
            // index just after a line break.
            if (i > 0 && t[i - 1] != QLatin1Char('\n') && t[i - 1] != QLatin1Char('\r'))
                continue;
            const QRectF box = l.checkBoxRect(i);
            if (!box.isEmpty())
                qCDebug(lcWriting, "box %d at %.2f %.2f %.2f %.2f", i, box.x(), box.y(), box.width(),
                        box.height());
        }
    }
    return true;
}

void TNoteWriting::end() {
    if (!m_active)
        return;
    m_active = false;
    m_dragging = false;
    m_mergeOpen = false;
    m_preedit = {};
    m_scroll = 0;
    // The selection collapses onto the caret, so none is left behind when writing stops.
    m_anchor = m_caret;
    m_blink.stop();
    // A note at rest keeps no layout of its whole text.
    m_layout.reset();
    m_host.writingChanged();
    m_host.writingEnded();
}

// The text's size is itself a valid position: the caret after the last character.
int TNoteWriting::clamped(int position) const {
    return std::clamp(position, 0, int(text().size()));
}

// The anchor may lie on either side of the caret, so code that cuts or replaces text takes the
// ordered range from here.
TTextRange TNoteWriting::selection() const {
    return {std::min(m_anchor, m_caret), std::max(m_anchor, m_caret)};
}

QString TNoteWriting::selectedText() const {
    const TTextRange s = selection();
    return text().mid(s.start, s.end - s.start);
}

void TNoteWriting::setSelection(int anchor, int caret) {
    m_anchor = clamped(anchor);
    m_caret = clamped(caret);
    m_mergeOpen = false;
    m_goalX = qQNaN();
    changed();
}

// Builds the layout on demand and keeps it until the skin, its folder, the mode, the font, the
// text or the composed text differs. The reference it returns dies with the next rebuild, so fetch
// it again after changing any of these.
const TNoteTextLayout& TNoteWriting::layout() {
    const QString& t = text();
    TSkin* skin = m_host.writingSkin();
    const TFont& font = m_host.writingFont();
    const bool writing = m_active;
    // Without a skin this is false, so the layout is then built anew on each call. The folder is
    // compared besides the pointer because one TSkin object may come to hold another folder.
    const bool same = m_layout && m_layoutSkin == skin && skin && m_layoutSkinFolder == skin->folder &&
                      m_layoutWriting == writing && m_layoutFont == font && m_layoutText == t &&
                      m_layoutPreedit.position == m_preedit.position &&
                      m_layoutPreedit.text == m_preedit.text && m_layoutPreedit.cursor == m_preedit.cursor;
    if (!same) {
        m_layout.reset();
        const TTextLayoutMode mode = writing ? TTextLayoutMode::Writing : TTextLayoutMode::Reading;
        if (skin)
            m_layout.emplace(*skin, t, font, mode, writing ? m_preedit : TPreedit{});
        else
            m_layout.emplace(t, font, QRectF(), mode);
        m_layoutText = t;
        m_layoutFont = font;
        m_layoutSkin = skin;
        m_layoutSkinFolder = skin ? skin->folder : QString();
        m_layoutWriting = writing;
        m_layoutPreedit = writing ? m_preedit : TPreedit{};
    }
    // The scroll is not part of the comparison above: scrolling moves the kept layout instead of
    // rebuilding it.
    if (writing)
        m_layout->setScroll(m_scroll);
    return *m_layout;
}

std::optional<TNoteEditView> TNoteWriting::view() const {
    if (!m_active)
        return std::nullopt;
    TNoteEditView v;
    v.caret = m_caret;
    v.caretVisible = m_caretShown;
    v.selectionStart = m_anchor;
    v.selectionEnd = m_caret;
    return v;
}

QRectF TNoteWriting::caretRect() {
    const TNoteTextLayout& l = layout();
    return m_preedit.position >= 0 ? l.preeditCaretRect() : l.caretRect(m_caret);
}

void TNoteWriting::changed(bool restartBlink) {
    if (m_active) {
        // While an input method is composing, its text is what has to stay in view, so its
        // position is used instead of the caret's.
        const qreal shown =
            layout().scrollToShow(m_preedit.position >= 0 ? m_preedit.position : m_caret, m_scroll);
        m_scroll = shown;
        if (lcWriting().isDebugEnabled()) {
            const QRectF r = layout().caretRect(m_caret);
            qCDebug(lcWriting, "caret %d at %.2f %.2f %.2f", m_caret, r.x(), r.y(), r.height());
        }
        if (restartBlink) {
            // Each change shows the caret at once and starts a fresh interval, so it does not
            // vanish in the middle of typing.
            m_caretShown = true;
            // The flash time covers one whole cycle, shown and hidden, hence the half: 1000 ms
            // toggles the caret every 500 ms. Zero or less means a steady caret.
            const int flash = qGuiApp ? QGuiApplication::styleHints()->cursorFlashTime() : 0;
            if (flash > 0)
                m_blink.start(flash / 2);
            else
                m_blink.stop();
        }
    }
    m_host.writingChanged();
}

void TNoteWriting::applyText(const QString& newText, int anchor, int caret) {
    // The new text goes in first, because clamped() measures the text the host holds now.
    m_host.setWritingText(newText);
    m_anchor = clamped(anchor);
    m_caret = clamped(caret);
    m_goalX = qQNaN();
    changed();
}

// The way into the history for text edits. Start is clamped before length, since the room left for
// the length depends on it. Replacing nothing with nothing records no step and leaves the
// selection alone.
void TNoteWriting::replace(int start, int length, const QString& inserted, TStep step, int caretAfter) {
    const QString& t = text();
    start = std::clamp(start, 0, int(t.size()));
    length = std::clamp(length, 0, int(t.size()) - start);
    const QString removed = t.mid(start, length);
    if (removed.isEmpty() && inserted.isEmpty())
        return;
    // The direction of a deletion is read from the caret, which has not moved yet. With the caret
    // at 5, removing 4..5 is a backspace and removing 5..6 a forward delete; other steps get -1
    // and never merge.
    const int id = step == TStep::Typing ? TTextEditCommand::TypingId
                   : step == TStep::Deleting
                       ? (start < m_caret || m_caret == start + length ? TTextEditCommand::BackspaceId
                                                                       : TTextEditCommand::DeleteId)
                       : -1;
    const int after = caretAfter >= 0 ? caretAfter : start + int(inserted.size());
    // The push carries out the edit at once, so the anchor and caret passed here are those from
    // before it. The merge flag is likewise the one left by the previous action: the first letter
    // after a caret move starts a new step.
    m_undo.push(new TTextEditCommand(*this, start, removed, inserted, id, m_mergeOpen && step != TStep::Other,
                                     m_anchor, m_caret, after));
    // Set after the push, because the command needs the earlier value; typing and single deletions
    // leave the run open for the next one.
    m_mergeOpen = step != TStep::Other;
}

void TNoteWriting::type(const QString& typed) {
    if (typed.isEmpty())
        return;
    const TTextRange s = selection();
    replace(s.start, s.end - s.start, NormalisedLineEnds(typed, LineEndOf(text())), TStep::Typing);
}

void TNoteWriting::replaceText(int start, int length, const QString& inserted) {
    // Closes the run even when replace() returns early for want of a change.
    m_mergeOpen = false;
    replace(start, length, NormalisedLineEnds(inserted, LineEndOf(text())), TStep::Other);
}

// Without extend the anchor follows and the selection goes. Up, down and page moves pass keepGoal
// to hold their column; any other move forgets it. A move also ends the current run of typing.
void TNoteWriting::moveTo(int position, bool extend, bool keepGoal) {
    m_caret = clamped(position);
    if (!extend)
        m_anchor = m_caret;
    if (!keepGoal)
        m_goalX = qQNaN();
    m_mergeOpen = false;
    changed();
}

// Takes the direction of the whole line around the position, bounded by "\n" or "\r", so the arrow
// keys keep one sense throughout a line of mixed scripts.
bool TNoteWriting::rightToLeftAt(int position) const {
    const QString& t = text();
    int from = position;
    while (from > 0 && t[from - 1] != QLatin1Char('\n') && t[from - 1] != QLatin1Char('\r'))
        --from;
    int to = position;
    while (to < t.size() && t[to] != QLatin1Char('\n') && t[to] != QLatin1Char('\r'))
        ++to;
    return QStringView(t).mid(from, to - from).isRightToLeft();
}

void TNoteWriting::deleteBackward(bool word) {
    if (hasSelection()) {
        const TTextRange s = selection();
        replace(s.start, s.end - s.start, QString(), TStep::Other);
        return;
    }
    const TNoteTextLayout& l = layout();
    const int from = word ? l.previousWordPosition(m_caret) : l.previousCursorPosition(m_caret);
    // At the start of the text there is nothing before the caret and no step is made. Whole words
    // are undone one at a time, whereas single characters merge into a run.
    if (from < m_caret)
        replace(from, m_caret - from, QString(), word ? TStep::Other : TStep::Deleting);
}

void TNoteWriting::deleteForward(bool word) {
    if (hasSelection()) {
        const TTextRange s = selection();
        replace(s.start, s.end - s.start, QString(), TStep::Other);
        return;
    }
    const TNoteTextLayout& l = layout();
    const int to = word ? l.nextWordPosition(m_caret) : l.nextCursorPosition(m_caret);
    if (to > m_caret)
        replace(m_caret, to - m_caret, QString(), word ? TStep::Other : TStep::Deleting);
}

void TNoteWriting::enter() {
    applyEdit(ListEnter(text(), m_anchor, m_caret));
}

void TNoteWriting::toggleChecklist() {
    // While writing, the selection or the caret decides which part is toggled. At rest the whole
    // text is passed, and the caret is kept instead of taking the edit's selection.
    if (m_active)
        applyEdit(ToggleChecklist(text(), m_anchor, m_caret));
    else
        applyEdit(ToggleChecklist(text(), 0, int(text().size())), false);
}

void TNoteWriting::applyEdit(const TTextEdit& edit, bool select) {
    if (!edit.changed)
        return;
    // The one changed span between the old and the new text is the step.
    const QString& old = text();
    const int common = int(std::min(old.size(), edit.text.size()));
    int prefix = 0;
    while (prefix < common && old[prefix] == edit.text[prefix])
        ++prefix;
    int suffix = 0;
    // The suffix may not reach into the prefix. For "aa" becoming "aaa" the prefix takes both old
    // characters, so the suffix stays 0 and one "a" is inserted at 2.
    while (suffix < common - prefix &&
           old[old.size() - 1 - suffix] == edit.text[edit.text.size() - 1 - suffix])
        ++suffix;
    // Saved before replace(), which puts anchor and caret at the same place; the anchor is set
    // again below if the edit wants a selection.
    const int anchor = select ? edit.anchor : m_anchor;
    replace(prefix, int(old.size()) - prefix - suffix,
            edit.text.mid(prefix, edit.text.size() - prefix - suffix), TStep::Other,
            select ? edit.caret : m_caret);
    if (m_anchor != anchor) {
        m_anchor = clamped(anchor);
        changed();
    }
}

int TNoteWriting::checkBoxAt(QPointF facePoint) {
    return layout().checkBoxAt(facePoint);
}

bool TNoteWriting::tick(int markPosition) {
    const TTextEdit edit = ToggleCheckMark(text(), markPosition, m_anchor, m_caret);
    if (!edit.changed)
        return false;
    applyEdit(edit);
    return true;
}

void TNoteWriting::selectAll() {
    m_anchor = 0;
    m_caret = int(text().size());
    m_mergeOpen = false;
    changed();
}

void TNoteWriting::copy() const {
    if (!hasSelection() || !qGuiApp)
        return;
    QGuiApplication::clipboard()->setText(NormalisedLineEnds(selectedText()));
}

void TNoteWriting::cut() {
    if (!hasSelection())
        return;
    // Must come before the replacement, which removes the selected text.
    copy();
    const TTextRange s = selection();
    replace(s.start, s.end - s.start, QString(), TStep::Other);
}

void TNoteWriting::paste() {
    if (qGuiApp)
        insertMime(QGuiApplication::clipboard()->mimeData());
}

void TNoteWriting::insertMime(const QMimeData* mime) {
    if (!mime)
        return;
    QString pasted;
    // Plain text is preferred, then HTML reduced to plain text, then a list of URLs with one on
    // each line; other formats leave nothing to paste.
    if (mime->hasText()) {
        pasted = mime->text();
    } else if (mime->hasHtml()) {
        pasted = QTextDocumentFragment::fromHtml(mime->html()).toPlainText();
    } else if (mime->hasUrls()) {
        QStringList urls;
        for (const QUrl& url : mime->urls())
            urls << (url.isLocalFile() ? url.toLocalFile() : url.toString());
        pasted = urls.join(QLatin1Char('\n'));
    }
    if (pasted.isEmpty())
        return;
    // Some programs end what they copy with a NUL; the stored text never holds one.
    pasted.remove(QChar(0));
    const TTextRange s = selection();
    m_mergeOpen = false;
    replace(s.start, s.end - s.start, NormalisedLineEnds(pasted, LineEndOf(text())), TStep::Other);
}

void TNoteWriting::undo() {
    // Closes the run, so that typing after an undo does not merge into the older step now on top
    // of the history.
    m_mergeOpen = false;
    m_undo.undo();
}

void TNoteWriting::redo() {
    m_mergeOpen = false;
    m_undo.redo();
}

// Records a change that has already happened: apply is not called now, but with false on undo and
// with true on redo. Being a step of its own, it also ends a run of typing.
void TNoteWriting::pushChange(const QString& name, std::function<void(bool)> apply) {
    m_mergeOpen = false;
    m_undo.push(new TOuterChangeCommand(name, std::move(apply)));
    // The text may be another now.
    m_anchor = clamped(m_anchor);
    m_caret = clamped(m_caret);
}

// Handles a key while writing and returns true for all of them, so false means that writing is not
// active. Shortcuts are tried before the switch, since keys such as Insert and Delete may also be
// bound to them.
bool TNoteWriting::keyPress(const QKeyEvent& event) {
    if (!m_active)
        return false;
    // Without the keypad flag, keypad keys act like their main counterparts.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    const int key = event.key();
    if (key == Qt::Key_Escape) {
        end();
        return true;
    }
    if (event.matches(QKeySequence::Undo)) {
        undo();
        return true;
    }
    if (event.matches(QKeySequence::Redo) || (ctrl && !shift && key == Qt::Key_Y)) {
        redo();
        return true;
    }
    if (event.matches(QKeySequence::SelectAll)) {
        selectAll();
        return true;
    }
    if (event.matches(QKeySequence::Copy)) {
        copy();
        return true;
    }
    if (event.matches(QKeySequence::Cut)) {
        cut();
        return true;
    }
    if (event.matches(QKeySequence::Paste)) {
        paste();
        return true;
    }
    if (ctrl && shift && key == Qt::Key_L) {
        toggleChecklist();
        return true;
    }
    // Fetched after the shortcuts, which may change the text and so replace the layout.
    const TNoteTextLayout& l = layout();
    const TTextRange s = selection();
    const bool collapse = hasSelection() && !shift;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Left and Right follow the screen: in a right-to-left line Left moves forward through the
        // text and Right back.
        const bool forward = (key == Qt::Key_Right) != rightToLeftAt(m_caret);
        // A plain arrow with a selection goes to its edge and no further; with Ctrl the move
        // starts from the caret instead.
        if (collapse && !ctrl) {
            moveTo(forward ? s.end : s.start, false);
        } else if (ctrl) {
            moveTo(forward ? l.nextWordPosition(m_caret) : l.previousWordPosition(m_caret), shift);
        } else {
            moveTo(forward ? l.nextCursorPosition(m_caret) : l.previousCursorPosition(m_caret), shift);
        }
        return true;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // The column is taken once, at the first vertical move, and kept for the following ones,
        // so passing through a short line does not lose it.
        if (qIsNaN(m_goalX))
            m_goalX = l.caretRect(m_caret).center().x();
        int to = m_caret;
        if (key == Qt::Key_Up)
            to = l.positionAbove(m_caret, m_goalX);
        else if (key == Qt::Key_Down)
            to = l.positionBelow(m_caret, m_goalX);
        else if (key == Qt::Key_PageUp)
            to = l.positionPageUp(m_caret, m_goalX);
        else
            to = l.positionPageDown(m_caret, m_goalX);
        moveTo(to, shift, true);
        return true;
    }
    case Qt::Key_Home:
        moveTo(ctrl ? 0 : l.lineStart(m_caret), shift);
        return true;
    case Qt::Key_End:
        moveTo(ctrl ? int(text().size()) : l.lineEnd(m_caret), shift);
        return true;
    case Qt::Key_Backspace:
        deleteBackward(ctrl);
        return true;
    case Qt::Key_Delete:
        if (shift && !ctrl && hasSelection())
            cut();
        else
            deleteForward(ctrl);
        return true;
    case Qt::Key_Insert:
        if (shift && !ctrl)
            paste();
        else if (ctrl && !shift)
            copy();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        enter();
        return true;
    case Qt::Key_Tab:
        // A tab does not count as printable, so the test further down would drop it.
        type(QStringLiteral("\t"));
        return true;
    default:
        break;
    }
    const QString typed = event.text();
    const bool printable =
        !typed.isEmpty() && std::all_of(typed.cbegin(), typed.cend(), [](QChar c) { return c.isPrint(); });
    // With Ctrl or Meta held the key is a shortcut, not text, even if it carries printable
    // characters.
    if (printable && !ctrl && !mods.testFlag(Qt::MetaModifier))
        type(typed);
    // Every other key is the text's too: none of them moves or scales the note meanwhile.
    return true;
}

// Takes the committed text first and the text still being composed second, because the new
// composition sits at the caret the commit leaves behind.
void TNoteWriting::inputMethod(const QInputMethodEvent& event) {
    if (!m_active)
        return;
    const QString commit = event.commitString();
    // A replacement length alone is enough: an input method can delete text without committing
    // any.
    if (!commit.isEmpty() || event.replacementLength() > 0) {
        int start = 0;
        int length = 0;
        if (hasSelection()) {
            const TTextRange s = selection();
            start = s.start;
            length = s.end - s.start;
        } else {
            // The replacement start counts from the caret: at caret 10, a start of -3 and a length
            // of 3 replace 7..10. A selection takes precedence over this range.
            start = clamped(m_caret + event.replacementStart());
            length = std::clamp(event.replacementLength(), 0, int(text().size()) - start);
        }
        // Cleared before the edit, which lays the text out again; the old composition would
        // otherwise still be placed in the new text.
        m_preedit = {};
        replace(start, length, NormalisedLineEnds(commit, LineEndOf(text())), TStep::Typing);
    }
    TPreedit next;
    if (!event.preeditString().isEmpty()) {
        next.position = m_caret;
        next.text = event.preeditString();
    }
    for (const QInputMethodEvent::Attribute& a : event.attributes()) {
        if (a.type == QInputMethodEvent::Cursor && next.position >= 0)
            next.cursor = a.length > 0 ? std::clamp(a.start, 0, int(next.text.size())) : -1;
        else if (a.type == QInputMethodEvent::Selection)
            // The input method selects in the text itself (reconversion).
            m_anchor = clamped(a.start), m_caret = clamped(a.start + a.length);
    }
    // A cursor still negative, as a Cursor attribute of length 0 leaves it, goes to the end of the
    // composed text.
    if (next.position >= 0 && next.cursor < 0)
        next.cursor = int(next.text.size());
    m_preedit = next;
    changed();
}

QVariant TNoteWriting::inputMethodQuery(Qt::InputMethodQuery query) const {
    // A query is const, but caretRect() may have to build the kept layout first.
    auto* self = const_cast<TNoteWriting*>(this);
    switch (query) {
    case Qt::ImEnabled:
        return m_active;
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImCursorRectangle:
        return m_active ? self->caretRect() : QRectF();
    // Caret and anchor count from the start of the whole text, which matches ImSurroundingText
    // returning all of it.
    case Qt::ImCursorPosition:
        return m_caret;
    case Qt::ImAnchorPosition:
        return m_anchor;
    case Qt::ImSurroundingText:
        return text();
    case Qt::ImCurrentSelection:
        return selectedText();
    case Qt::ImTextBeforeCursor:
        return text().left(m_caret);
    case Qt::ImTextAfterCursor:
        return text().mid(m_caret);
    case Qt::ImMaximumTextLength:
        return QVariant();
    default:
        return QVariant();
    }
}

bool TNoteWriting::inTextArea(QPointF facePoint) const {
    const TSkin* skin = m_host.writingSkin();
    return skin && QRectF(skin->areaX, skin->areaY, skin->areaWidth, skin->areaHeight).contains(facePoint);
}

void TNoteWriting::press(QPointF facePoint, bool extend) {
    if (!m_active)
        return;
    m_dragging = true;
    moveTo(layout().hitTest(facePoint), extend);
}

void TNoteWriting::dragTo(QPointF facePoint) {
    if (!m_active || !m_dragging)
        return;
    const int to = layout().hitTest(facePoint);
    // Pointer moves within one position are skipped, so they neither restart the blinking nor
    // notify the host.
    if (to != m_caret)
        moveTo(to, true);
}

void TNoteWriting::release() {
    m_dragging = false;
}

void TNoteWriting::selectWordAt(QPointF facePoint) {
    if (!m_active)
        return;
    const TNoteTextLayout& l = layout();
    const TTextRange word = l.wordAt(l.hitTest(facePoint));
    // Ends the drag, so that moving the pointer before the button is released does not change the
    // selected word.
    m_dragging = false;
    m_anchor = word.start;
    m_caret = word.end;
    m_mergeOpen = false;
    changed();
}

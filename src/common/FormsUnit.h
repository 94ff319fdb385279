// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pieces the program's dialogs share: the base of the top-level dialogs, their spacing, the
// white picture strip along the left edge, the sunken line, clickable and link-styled
// labels, key preview, the window flags of a dialog with a taskbar entry of its own,
// centring on the screen, and the OK and Cancel buttons.

#include <QDialog>
#include <QLabel>

#include <functional>

class QAction;
class QCheckBox;
class QFrame;
class QMenu;
class QPushButton;

// The style's gap between the controls of a dialog, and its margins around a group of them.
// Dialogs use the desktop's font (the application's) and these, so that they follow the
// desktop's look and size.
int StyleSpacing(const QWidget* widget);
QMargins StyleMargins(const QWidget* widget);

// The white strip along a dialog's left edge: the side picture at its top and a 1-pixel
// grey line down its right edge. The panel and the picture are named Panel1 and Image1.
struct TSideStrip {
    QWidget* panel = nullptr;
    QLabel* image = nullptr;
    QFrame* line = nullptr;
};
TSideStrip CreateSideStrip(QWidget* parent, const QString& lineName);

// A label with a hand cursor that reports a left click released over it.
class TClickLabel : public QLabel {
    Q_OBJECT

public:
    explicit TClickLabel(const QString& text, QWidget* parent);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A clickable label that looks like a link: blue and underlined in the font it inherits.
class TLinkLabel : public TClickLabel {
    Q_OBJECT

public:
    explicit TLinkLabel(const QString& text, QWidget* parent);
};

// A horizontal sunken line across a dialog, named `name`.
QFrame* CreateSunkenLine(QWidget* parent, const QString& name);

// The window sees the key presses of its controls before they do, and its own: `handler`
// gets each and returns true for a key it has taken. Controls added later, at any depth,
// are watched from the moment they are added.
class TKeyPreview : public QObject {
    Q_OBJECT

public:
    TKeyPreview(QWidget* window, std::function<bool(QKeyEvent*)> handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QObject* object);

    QWidget* m_window;
    std::function<bool(QKeyEvent*)> m_handler;
};

enum class TTitleBar { CaptionOnly, WithCloseButton };

// An ordinary top-level window rather than a transient dialog, so that it has a taskbar
// entry of its own while the program shows no main window; it stays above the topmost
// notes. The title bar shows the caption, or the caption, system menu and close button.
void SetTopLevelWindowFlags(QWidget* window, TTitleBar titleBar);

// Centres the frame of top-level `window` on the work area of the primary screen (the
// screen less the desktop's panels). Before the first show the window manager has not told
// the frame yet, and the window itself is centred.
void CentreOnScreen(QWidget* window);

// The top-left corner for a window frame of `frame` size beside `target`, `gap` away, inside
// `area`: on the side with the most room to spare, centred on the target along that side
// and moved as little as needed to stay inside the area; centred on the area when no side
// has room.
QPoint BesidePosition(const QRect& target, const QSize& frame, const QRect& area, int gap);

// The base of the program's top-level dialogs: the window flags of SetTopLevelWindowFlags,
// the program icon, the application's font (a window never takes its parent's, and nothing
// is set, so that it follows the desktop's), centred on the work area each time the program
// shows it, and key preview with Escape rejecting the dialog whichever control has the focus.
class TTopLevelDialog : public QDialog {
    Q_OBJECT

public:
    explicit TTopLevelDialog(TTitleBar titleBar, QWidget* parent = nullptr);

    // Each key press of the dialog and its controls before the control sees it; true for a
    // key taken. Escape rejects the dialog.
    virtual bool FormKeyDown(QKeyEvent* event);

protected:
    void showEvent(QShowEvent* event) override;
};

// OK (text 5, the default button) and Cancel (text 6), named bOk and bCancel.
QPushButton* CreateOkButton(QWidget* parent);
QPushButton* CreateCancelButton(QWidget* parent);

// A menu item captioned later from string-table entry `number` (its caption is the number
// until then), with menu image `image` (a MenuImage) or none for -1.
QAction* AddTaggedAction(QMenu* menu, int number, int image = -1);

// A check box named `name`, captioned later from string-table entry `number`.
QCheckBox* CreateTaggedCheckBox(QWidget* parent, const char* name, int number);

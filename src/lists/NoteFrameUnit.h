// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One row of the notes list: a preview of the note, its text, and five boxes that switch
// the note's flags at once. The row reports to the list through its signals and knows
// nothing of the list itself.

#include <QFrame>
#include <QPointer>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class TNoteForm;

class TNoteFrame : public QFrame {
    Q_OBJECT

public:
    explicit TNoteFrame(QWidget* parent = nullptr);
    ~TNoteFrame() override;

    // The note the row shows; not owned.
    QPointer<TNoteForm> NoteWindow;

    QLabel* Image1 = nullptr;
    QLabel* lLabel = nullptr;
    QCheckBox* cbVisible = nullptr;
    QLabel* lVisible = nullptr;
    QCheckBox* cbTop = nullptr;
    QLabel* lTop = nullptr;
    QCheckBox* cbGrouped = nullptr;
    QLabel* lgrouped = nullptr;
    QCheckBox* cbLocked = nullptr;
    QLabel* lLocked = nullptr;
    QCheckBox* cbClickThru = nullptr;
    QLabel* lClickThru = nullptr;
    QFrame* Panel1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* FixPos = nullptr;

    // The preview's size.
    static constexpr int PreviewWidth = 56;
    static constexpr int PreviewHeight = 64;

    // Reads the note into the row; never asks anything.
    void UpdateFrame();
    void SetSelected(bool selected);
    bool Selected() const { return m_selected; }

    void cbVisibleClick(bool checked);
    void cbTopClick(bool checked);
    void cbGroupedClick(bool checked);
    void cbLockedClick(bool checked);
    void cbClickThruClick(bool checked);
    void PopupMenu1Popup();
    void FixPosClick();
    void FrameDblClick();
    void lLabelMouseDown();

signals:
    // The row is to be the selected one: pressed, or selected by SetSelected.
    void selectRequested(TNoteFrame* row);
    // A double click on the row: the properties of the list's selected note.
    void propertiesRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void buildControls();
    void updatePreview();
    void applyColours();

    bool m_selected = false;
};

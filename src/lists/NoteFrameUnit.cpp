// SPDX-License-Identifier: GPL-3.0-or-later
#include "lists/NoteFrameUnit.h"

#include "common/DialogsUnit.h"
#include "common/Errors.h"
#include "common/FormsUnit.h"
#include "common/Logging.h"
#include "common/SettingsUnit.h"
#include "common/Text.h"
#include "lists/NotePreview.h"
#include "localisation/TranslateControls.h"
#include "localisation/TranslationsUnit.h"
#include "notes/NoteFormUnit.h"
#include "platform/Platform.h"
#include "skins/SkinsUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

constexpr int kTextHeight = 26;
constexpr QSize kBoxSize(16, 17);

} // namespace

TNoteFrame::TNoteFrame(QWidget* parent) : QFrame(parent) {
    buildControls();
    translateControls(this);
    applyColours();
}

TNoteFrame::~TNoteFrame() = default;

void TNoteFrame::buildControls() {
    setObjectName(QStringLiteral("TNoteFrame"));
    // Explicit roles: inside the list the row would take the list's base role and paint
    // neither its own colours nor the separator's.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setAutoFillBackground(true);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(PreviewWidth, PreviewHeight);

    lLabel = new QLabel(this);
    lLabel->setObjectName(QStringLiteral("lLabel"));
    lLabel->setTextFormat(Qt::PlainText);
    lLabel->setWordWrap(false);
    lLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont bold = lLabel->font();
    bold.setBold(true);
    lLabel->setFont(bold);
    // What does not fit is clipped: the text never widens the row. Two lines of the bold
    // font, at least the design's height.
    lLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lLabel->setFixedHeight(std::max(kTextHeight, 2 * QFontMetrics(bold).lineSpacing()));

    const auto box = [this](const char* name) {
        auto* b = new QCheckBox(this);
        b->setObjectName(QLatin1String(name));
        b->setMinimumSize(kBoxSize);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        b->installEventFilter(this);
        return b;
    };
    const auto label = [this](const char* name, int number) {
        auto* l = new QLabel(QString::number(number), this);
        l->setObjectName(QLatin1String(name));
        setTag(l, number);
        return l;
    };
    cbVisible = box("cbVisible");
    lVisible = label("lVisible", 310);
    cbTop = box("cbTop");
    lTop = label("lTop", 311);
    cbGrouped = box("cbGrouped");
    lgrouped = label("lgrouped", 313);
    cbLocked = box("cbLocked");
    lLocked = label("lLocked", 314);
    cbClickThru = box("cbClickThru");
    lClickThru = label("lClickThru", 312);

    // First line, left to right: each label 2 pixels after its box (lLocked right at its
    // box), each box 6 pixels after the label before it.
    auto* line1 = new QHBoxLayout;
    line1->setContentsMargins(0, 0, 0, 0);
    line1->setSpacing(0);
    line1->addWidget(cbVisible);
    line1->addSpacing(2);
    line1->addWidget(lVisible);
    line1->addSpacing(6);
    line1->addWidget(cbTop);
    line1->addSpacing(2);
    line1->addWidget(lTop);
    line1->addSpacing(6);
    line1->addWidget(cbGrouped);
    line1->addSpacing(2);
    line1->addWidget(lgrouped);
    line1->addSpacing(6);
    line1->addWidget(cbLocked);
    line1->addWidget(lLocked);
    line1->addStretch(1);

    auto* line2 = new QHBoxLayout;
    line2->setContentsMargins(0, 0, 0, 0);
    line2->setSpacing(0);
    line2->addWidget(cbClickThru);
    line2->addSpacing(6);
    line2->addWidget(lClickThru);
    line2->addStretch(1);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(lLabel);
    column->addSpacing(3);
    column->addLayout(line1);
    column->addSpacing(1);
    column->addLayout(line2);
    column->addStretch(1);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(1, 1, 4, 1);
    body->setSpacing(2);
    body->addWidget(Image1, 0, Qt::AlignTop);
    body->addLayout(column, 1);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(1);
    Panel1->setAutoFillBackground(true);
    QPalette black = Panel1->palette();
    black.setColor(QPalette::Window, Qt::black);
    Panel1->setPalette(black);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addLayout(body);
    root->addWidget(Panel1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    FixPos = AddTaggedAction(PopupMenu1, 320);
    FixPos->setObjectName(QStringLiteral("FixPos"));
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TNoteFrame::PopupMenu1Popup);
    connect(FixPos, &QAction::triggered, this, &TNoteFrame::FixPosClick);

    // Each box acts when its state changes, by the user or by code.
    connect(cbVisible, &QCheckBox::toggled, this, &TNoteFrame::cbVisibleClick);
    connect(cbTop, &QCheckBox::toggled, this, &TNoteFrame::cbTopClick);
    connect(cbGrouped, &QCheckBox::toggled, this, &TNoteFrame::cbGroupedClick);
    connect(cbLocked, &QCheckBox::toggled, this, &TNoteFrame::cbLockedClick);
    connect(cbClickThru, &QCheckBox::toggled, this, &TNoteFrame::cbClickThruClick);
}

void TNoteFrame::UpdateFrame() {
    TNoteForm* note = NoteWindow;
    if (!note)
        return;
    lLabel->setText(NormalisedLineEnds(note->Text));
    {
        // The boxes show what the note already is: applying it back would change nothing,
        // and reading must never ask the click-through question.
        const QSignalBlocker b1(cbVisible), b2(cbTop), b3(cbGrouped), b4(cbLocked), b5(cbClickThru);
        cbVisible->setChecked(note->isVisible());
        cbTop->setChecked(note->StayOnTop());
        cbGrouped->setChecked(note->Grouped);
        cbLocked->setChecked(note->Locked);
        cbClickThru->setChecked(note->ClickThrough);
    }
    updatePreview();
}

void TNoteFrame::updatePreview() {
    TNoteForm* note = NoteWindow;
    if (!note || !note->Skin)
        return;
    try {
        const QImage preview =
            RenderNotePreview(*note->Skin, note->Text, note->Font, palette().color(QPalette::Window),
                              QSize(PreviewWidth, PreviewHeight));
        if (preview.isNull())
            return;
        Image1->setPixmap(QPixmap::fromImage(preview));
    } catch (const std::exception& e) {
        // The row keeps the preview it had.
        qCWarning(lcSkins).noquote() << "no preview of the note in the list:" << ExceptionText(e);
    }
}

void TNoteFrame::applyColours() {
    // The list's rows are drawn like the content of a list box: base and text colours, or
    // the highlight colours when selected. The boxes keep their own base.
    const QPalette standard = QApplication::palette(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, standard.color(m_selected ? QPalette::Highlight : QPalette::Base));
    pal.setColor(QPalette::WindowText,
                 standard.color(m_selected ? QPalette::HighlightedText : QPalette::Text));
    setPalette(pal);
    // lLabel has its own font; it is coloured explicitly.
    QPalette labelPal = lLabel->palette();
    labelPal.setColor(QPalette::WindowText, pal.color(QPalette::WindowText));
    lLabel->setPalette(labelPal);
}

void TNoteFrame::SetSelected(bool selected) {
    m_selected = selected;
    applyColours();
    if (selected)
        emit selectRequested(this);
    if (TNoteForm* note = NoteWindow)
        note->Redraw();
    UpdateFrame();
}

void TNoteFrame::cbVisibleClick(bool checked) {
    TNoteForm* note = NoteWindow;
    if (!note)
        return;
    // The note's own device-pixel place: Qt's position is logical and, for a window just
    // withdrawn, whatever the window manager left behind.
    const QPoint at = note->Place();
    note->setVisible(checked);
    note->PlaceAt(at);
    note->Redraw();
    MarkSettingsChanged();
}

void TNoteFrame::cbTopClick(bool checked) {
    if (TNoteForm* note = NoteWindow)
        note->SetStayOnTop(checked);
}

void TNoteFrame::cbGroupedClick(bool checked) {
    if (TNoteForm* note = NoteWindow) {
        note->Grouped = checked;
        MarkSettingsChanged();
    }
}

void TNoteFrame::cbLockedClick(bool checked) {
    if (TNoteForm* note = NoteWindow) {
        note->Locked = checked;
        MarkSettingsChanged();
    }
}

void TNoteFrame::cbClickThruClick(bool checked) {
    if (checked && !Dialogs::askYesNo(getText(317))) {
        // Clearing the box runs this handler again for the cleared state.
        cbClickThru->setChecked(false);
        return;
    }
    if (TNoteForm* note = NoteWindow) {
        note->SetClickThrough(checked);
        note->Redraw();
    }
}

void TNoteFrame::PopupMenu1Popup() {
    translateMenu(PopupMenu1);
}

void TNoteFrame::FixPosClick() {
    TNoteForm* note = NoteWindow;
    if (!note)
        return;
    // Bottom right corner 5 pixels left of and above the list's top left corner, wherever
    // that puts the note. The list is laid out in logical pixels, the note in device pixels.
    const QWidget* l = window();
    const QPoint corner = l->windowHandle() ? Platform::FrameTopLeftInDevicePixels(l->windowHandle())
                                            : l->frameGeometry().topLeft();
    const QSize size = note->DeviceSize();
    note->PlaceAt(QPoint(corner.x() - size.width() - 5, corner.y() - size.height() - 5));
    MarkSettingsChanged();
}

void TNoteFrame::FrameDblClick() {
    emit propertiesRequested();
}

void TNoteFrame::lLabelMouseDown() {
    emit selectRequested(this);
}

bool TNoteFrame::eventFilter(QObject* watched, QEvent* event) {
    // A press on a box selects the row and still toggles the box.
    if (event->type() == QEvent::MouseButtonPress && qobject_cast<QCheckBox*>(watched))
        lLabelMouseDown();
    return QFrame::eventFilter(watched, event);
}

void TNoteFrame::mousePressEvent(QMouseEvent* event) {
    // Presses on the labels, the preview and the separator arrive here too.
    lLabelMouseDown();
    event->accept();
}

void TNoteFrame::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first press of the double click has selected this row.
    lLabelMouseDown();
    event->accept();
    if (event->button() == Qt::LeftButton)
        FrameDblClick();
}

void TNoteFrame::contextMenuEvent(QContextMenuEvent* event) {
    PopupMenu1->exec(event->globalPos());
}

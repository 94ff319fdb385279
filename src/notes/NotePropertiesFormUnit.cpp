// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NotePropertiesFormUnit.h"

#include "common/DialogsUnit.h"
#include "common/IconsUnit.h"
#include "common/SettingsUnit.h"
#include "common/Text.h"
#include "localisation/OpenLink.h"
#include "localisation/TranslateControls.h"
#include "localisation/TranslationsUnit.h"
#include "notes/FontDialogUnit.h"
#include "notes/NoteFormUnit.h"
#include "platform/DisplayScale.h"
#include "platform/StaysOnTop.h"
#include "skins/SkinsUnit.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The design's client area; larger fonts and longer captions may grow it.
constexpr QSize kDesignSize(456, 354);
// The panel height, label width and button width are lower limits: fitSize raises the first and
// the last where a translated text needs more.
constexpr int kPanelHeight = 55;
constexpr int kLabelWidth = 110;
constexpr int kButtonWidth = 75;
const QColor kPanelColor(255, 255, 215);

// Turns the box's text into the form the note keeps: each break, one character in the box, becomes
// CR LF, so two lines "a" and "b" give four characters.
QString fromBox(const QPlainTextEdit* box) {
    // The raw text keeps non-breaking spaces, which toPlainText would turn into spaces.
    QString text = box->document()->toRawText();
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == QLatin1Char('\n'))
            out += QLatin1String("\r\n");
        else
            out += c;
    }
    return out;
}

// The number goes in twice, as the first caption and as the tag, so it has to be set before
// TntFormCreate calls translateControls.
QLabel* rowLabel(QWidget* parent, const char* name, int number) {
    auto* label = new QLabel(QString::number(number), parent);
    label->setObjectName(QLatin1String(name));
    setTag(label, number);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// The range starts at 1, so the slider cannot make a note fully transparent, and it ends at 255,
// so each position fits the note's quint8.
QSlider* transparencySlider(QWidget* parent, const char* name) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QLatin1String(name));
    slider->setRange(1, 255);
    slider->setSingleStep(1);
    slider->setPageStep(20);
    slider->setValue(255);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setMinimumHeight(std::max(22, slider->minimumSizeHint().height()));
    return slider;
}

} // namespace

// The controls must exist before TntFormCreate translates, fills and measures them. No note is
// bound until LoadFromNote, and the slots that edit one return at once while EditedNote is null.
TNotePropertiesForm::TNotePropertiesForm(QWidget* parent)
    : TTopLevelDialog(TTitleBar::WithCloseButton, parent) {
    buildControls();
    TntFormCreate();
}

TNotePropertiesForm::~TNotePropertiesForm() = default;

// Builds the controls, then the layouts, the tab order and last the connections. The dialog is the
// parent of the widgets, directly or through Panel1, so Qt deletes them with it.
void TNotePropertiesForm::buildControls() {
    // The help band at the top.
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setMinimumHeight(kPanelHeight);
    // A plain child widget does not paint its palette's background by itself; without this the
    // band's colour would not show. The text colour is fixed as well, since a dark desktop theme
    // would put light text on the pale band.
    Panel1->setAutoFillBackground(true);
    QPalette band = Panel1->palette();
    band.setColor(QPalette::Window, kPanelColor);
    band.setColor(QPalette::WindowText, Qt::black);
    Panel1->setPalette(band);
    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(32, 32);
    Image1->setPixmap(ProgramIcon().pixmap(32, 32));
    StaticText1 = new QLabel(QStringLiteral("401"), Panel1);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    setTag(StaticText1, 401);
    // Wrapping also makes heightForWidth meaningful, which fitSize uses to find the band's height.
    StaticText1->setWordWrap(true);
    StaticText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* imageColumn = new QVBoxLayout;
    imageColumn->setContentsMargins(0, 3, 0, 0);
    imageColumn->addWidget(Image1);
    imageColumn->addStretch(1);
    auto* panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(StyleMargins(this) / 2);
    panelLayout->setSpacing(StyleSpacing(this));
    panelLayout->addLayout(imageColumn);
    panelLayout->addWidget(StaticText1, 1);

    Bevel1 = CreateSunkenLine(this, QStringLiteral("Bevel1"));

    TntLabel2 = rowLabel(this, "TntLabel2", 408);
    TntLabel2->setAlignment(Qt::AlignRight | Qt::AlignTop);
    mText = new QPlainTextEdit(this);
    mText->setObjectName(QStringLiteral("mText"));
    mText->setLineWrapMode(QPlainTextEdit::NoWrap);
    mText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control, as everywhere else in the dialog.
    mText->setTabChangesFocus(true);
    mText->setMinimumSize(328, 117);

    TntLabel1 = rowLabel(this, "TntLabel1", 407);
    cbSkin = new QComboBox(this);
    cbSkin->setObjectName(QStringLiteral("cbSkin"));
    cbSkin->setEditable(false);
    cbSkin->setMinimumHeight(std::max(21, cbSkin->minimumSizeHint().height()));

    Label4 = rowLabel(this, "Label4", 406);
    tbTransp = transparencySlider(this, "tbTransp");
    TntLabel21 = rowLabel(this, "TntLabel21", 415);
    tbTranspHover = transparencySlider(this, "tbTranspHover");

    // Labels are in column 0 and controls in column 1. Rows 1 and 3 hold no widget and only make
    // gaps. Row 0, the text box, is the one row that stretches, so spare height goes there.
    auto* body = new QGridLayout;
    body->setContentsMargins(StyleMargins(this));
    body->setHorizontalSpacing(StyleSpacing(this));
    body->setVerticalSpacing(0);
    body->setColumnMinimumWidth(0, kLabelWidth);
    body->setColumnStretch(1, 1);
    body->addWidget(TntLabel2, 0, 0);
    body->addWidget(mText, 0, 1);
    body->setRowMinimumHeight(1, 9);
    body->addWidget(TntLabel1, 2, 0);
    body->addWidget(cbSkin, 2, 1);
    body->setRowMinimumHeight(3, 18);
    body->addWidget(Label4, 4, 0);
    body->addWidget(tbTransp, 4, 1);
    body->addWidget(TntLabel21, 5, 0);
    body->addWidget(tbTranspHover, 5, 1);
    body->setRowStretch(0, 1);
    // The label of the text box sits on the box's first line.
    TntLabel2->setContentsMargins(0, 2, 0, 0);

    Bevel2 = CreateSunkenLine(this, QStringLiteral("Bevel2"));

    // Kept in a variable of its own type because Label7 is a plain QLabel pointer, which has no
    // clicked signal to connect below.
    auto* link = new TLinkLabel(QStringLiteral("412"), this);
    Label7 = link;
    Label7->setObjectName(QStringLiteral("Label7"));
    setTag(Label7, 412);

    Button1 = new QPushButton(QStringLiteral("353"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    setTag(Button1, 353);
    // An auto-default button becomes the dialog's default when it has the focus, and Enter would
    // then open the font dialog.
    Button1->setAutoDefault(false);
    bOk = CreateOkButton(this);
    bCancel = CreateCancelButton(this);
    for (QPushButton* b : {Button1, bOk, bCancel})
        b->setMinimumHeight(std::max(25, b->minimumSizeHint().height()));

    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(StyleMargins(this));
    strip->setSpacing(0);
    strip->addWidget(Label7, 0, Qt::AlignLeft | Qt::AlignVCenter);
    strip->addStretch(1);
    strip->addSpacing(2 * StyleSpacing(this));
    strip->addWidget(Button1);
    strip->addSpacing(2 * StyleSpacing(this));
    strip->addWidget(bOk);
    strip->addSpacing(StyleSpacing(this));
    strip->addWidget(bCancel);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(Panel1);
    root->addWidget(Bevel1);
    root->addLayout(body, 1);
    root->addWidget(Bevel2);
    root->addLayout(strip);

    setTabOrder(mText, cbSkin);
    setTabOrder(cbSkin, tbTransp);
    setTabOrder(tbTransp, tbTranspHover);
    setTabOrder(tbTranspHover, Button1);
    setTabOrder(Button1, bOk);
    setTabOrder(bOk, bCancel);

    // The signals differ: textChanged and valueChanged also come when the program sets a value,
    // while activated comes only from the user's choice. So selectNoteSkin can set the list
    // without changing the note's skin.
    connect(mText, &QPlainTextEdit::textChanged, this, &TNotePropertiesForm::mTextChange);
    connect(cbSkin, &QComboBox::activated, this, &TNotePropertiesForm::cbSkinChange);
    connect(tbTransp, &QSlider::valueChanged, this, &TNotePropertiesForm::tbTranspChange);
    connect(tbTranspHover, &QSlider::valueChanged, this, &TNotePropertiesForm::tbTranspHoverChange);
    connect(Button1, &QPushButton::clicked, this, &TNotePropertiesForm::Button1Click);
    connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(link, &TLinkLabel::clicked, this, &TNotePropertiesForm::Label7Click);
}

// The order matters: captions are translated first and the size is fitted last, because fitSize
// measures the final texts.
void TNotePropertiesForm::TntFormCreate() {
    translateControls(this);
    setWindowTitle(AppTitle + QStringLiteral(" - ") + getText(400));
    if (SkinLibrary) {
        // An error is shown but does not stop the dialog; whatever the catalogue holds is still
        // listed.
        if (const QString error = SkinLibrary->refreshSkinList(); !error.isEmpty())
            Dialogs::showPlain(error);
        for (const TSkinEntry& entry : SkinLibrary->catalogue)
            cbSkin->addItem(entry.name);
    }
    // A combo box selects the first item added to it, so the selection is cleared until a note's
    // own skin is chosen.
    cbSkin->setCurrentIndex(-1);

    fitSize();
}

// Sets the buttons' widths, then the dialog's width, then the band's height, and last the dialog's
// height. Each step depends on the one before it.
void TNotePropertiesForm::fitSize() {
    // The design's 75-pixel buttons, wider only when a caption needs it (the style alone
    // would make every button at least 80 wide).
    for (QPushButton* b : {Button1, bOk, bCancel}) {
        // The room around a caption, both sides counted. With a padding of 12, a caption of 50
        // stays at 75, and one of 70 gives a button 82 wide.
        const int padding = 2 * (b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
                                 b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b));
        b->setFixedWidth(std::max(kButtonWidth, b->fontMetrics().horizontalAdvance(b->text()) + padding));
    }
    // Lifts the limits an earlier setFixedSize left, so that they do not hold the new size back.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QLayout* root = layout();
    root->activate();
    const int width = std::max(kDesignSize.width(), root->minimumSize().width());
    // The help band is as high as its wrapped text needs at that width, never lower than
    // the design; the text box takes whatever height is left over.
    const QMargins band = Panel1->layout()->contentsMargins();
    // What the margins, the icon and the gap leave for the text: with margins of 5 and a spacing
    // of 6, a width of 456 leaves 408.
    const int textWidth = width - band.left() - band.right() - Image1->width() - Panel1->layout()->spacing();
    Panel1->setFixedHeight(
        std::max(kPanelHeight, StaticText1->heightForWidth(textWidth) + band.top() + band.bottom()));
    // The layout remembers its minimum size, so it has to be worked out again after the band's
    // height has changed.
    root->invalidate();
    root->activate();
    // The user cannot resize the dialog; it is the design's size or, if larger, what the layout
    // needs.
    setFixedSize(width, std::max(kDesignSize.height(), root->minimumSize().height()));
}

// The note is bound first, so filling the controls already runs the change slots and writes to it.
// All the Saved values must therefore be taken before the first control is set. A null note only
// unbinds the dialog.
void TNotePropertiesForm::LoadFromNote(TNoteForm* note) {
    EditedNote = note;
    if (!note)
        return;
    SavedFont = note->Font;
    // Taken before the text box writes its form of the text back, so that Cancel gives
    // the note exactly the text it had.
    SavedText = note->Text;
    SavedTransp = note->Transp;
    SavedHoverTransp = note->HoverTransp;
    SavedSkin = note->Skin;
    // The note keeps CR LF line breaks; the text box has one paragraph per line.
    mText->setPlainText(NormalisedLineEnds(note->Text));
    selectNoteSkin();
    // The slider limits the value to its range and signals only a real change. A note at 0 would
    // become 1 here, while SavedTransp still holds the 0 for Cancel.
    tbTransp->setValue(note->Transp);
    tbTranspHover->setValue(note->HoverTransp);
}

// A skin that is not in the list gives -1 from findText, which leaves the box with nothing
// selected.
void TNotePropertiesForm::selectNoteSkin() {
    int index = -1;
    if (EditedNote)
        index = cbSkin->findText(EditedNote->SkinName(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    cbSkin->setCurrentIndex(index);
}

// Runs for typing and also for the setPlainText in LoadFromNote, so a bound note has CR LF breaks
// from then on.
void TNotePropertiesForm::mTextChange() {
    if (!EditedNote)
        return;
    EditedNote->Text = fromBox(mText);
    EditedNote->Redraw();
    MarkSettingsChanged();
}

// The note is not touched until the new skin is in hand. When loading throws or gives null, the
// list goes back to the note's present skin before the error is passed on.
void TNotePropertiesForm::cbSkinChange(int index) {
    if (!EditedNote || !SkinLibrary || index < 0)
        return;
    const QString name = cbSkin->itemText(index);
    TSkin* skin = nullptr;
    try {
        skin = SkinLibrary->getSkin(name);
    } catch (...) {
        selectNoteSkin();
        throw;
    }
    if (!skin) {
        // The package went away after the list was read.
        selectNoteSkin();
        // The code below dereferences skin, so raiseError must not return.
        raiseError(QStringLiteral("The skin '%1' cannot be loaded").arg(name));
    }
    TNoteForm& note = *EditedNote;
    // Read before UseSkin replaces the skin, as is the old skin's font below. Zero stands for no
    // earlier skin, and the scale then stays as it is.
    const int oldSide = note.Skin ? std::max(note.Skin->width, note.Skin->height) : 0;
    if (note.Skin)
        note.Font = FontAfterSkinChange(note.Font, note.Skin->font, skin->font);
    note.UseSkin(skin);
    // Going from 200 by 150 at scale 1 to 400 by 300 gives 1 * 200 / 400 = 0.5, so the larger side
    // is still 200 on the screen.
    const int newSide = std::max(skin->width, skin->height);
    // The larger side keeps its size on the screen, and with it the window.
    if (oldSide > 0 && newSide > 0)
        note.Scale = note.Scale * oldSide / newSide;
    note.Redraw();
    MarkSettingsChanged();
}

// The font dialog works on a copy, so the note keeps its font unless the choice is confirmed.
// EditedNote is a QPointer and is tested again afterwards, because the note may have been deleted
// while that dialog was open.
void TNotePropertiesForm::Button1Click() {
    if (!EditedNote)
        return;
    // Out of the topmost band while the font dialog is open, back in however it ends.
    setStaysOnTop(false);
    const auto backOnTop = qScopeGuard([this] { setStaysOnTop(true); });
    TFont font = EditedNote->Font;
    if (TFontDialog::choose(font, this) && EditedNote) {
        EditedNote->Font = font;
        EditedNote->Redraw();
        MarkSettingsChanged();
    }
}

// The slider's range keeps the position within 1 to 255, so the mask does not alter it.
void TNotePropertiesForm::tbTranspChange(int position) {
    if (!EditedNote)
        return;
    EditedNote->Transp = quint8(position & 0xff);
    EditedNote->Redraw();
    MarkSettingsChanged();
}

// Redraw uses this value only while the mouse is inside the note; otherwise the change is stored
// but not seen yet.
void TNotePropertiesForm::tbTranspHoverChange(int position) {
    if (!EditedNote)
        return;
    EditedNote->HoverTransp = quint8(position & 0xff);
    EditedNote->Redraw();
    MarkSettingsChanged();
}

void TNotePropertiesForm::Label7Click() {
    OpenLink(ProductSiteUrl(QStringLiteral("index.php?page=download-skins")));
}

bool TNotePropertiesForm::staysOnTop() const {
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void TNotePropertiesForm::setStaysOnTop(bool on) {
    Platform::SetStaysOnTop(this, on);
}

void TNotePropertiesForm::TntFormActivate() {
    // Only on the first activation: coming back from another window, the caret stays where
    // the user left it.
    if (m_activatedBefore)
        return;
    // Set once and not cleared again, so a dialog object that is shown a second time does not move
    // the caret either.
    m_activatedBefore = true;
    mText->setFocus(Qt::ActiveWindowFocusReason);
    QTextCursor cursor = mText->textCursor();
    // Typing then continues the note's text instead of going in front of it.
    cursor.movePosition(QTextCursor::End);
    mText->setTextCursor(cursor);
}

// On OK nothing is left to do, since the edits are already in the note. Otherwise the saved values
// go back, unless the note has been deleted meanwhile and EditedNote is null.
void TNotePropertiesForm::TntFormClose(int result) {
    if (result == QDialog::Accepted || !EditedNote)
        return;
    TNoteForm& note = *EditedNote;
    note.Text = SavedText;
    note.Transp = SavedTransp;
    note.HoverTransp = SavedHoverTransp;
    // The font starts from the saved one, not the present one, so a font picked in the dialog is
    // dropped even when the new skin stays.
    note.Font = SavedFont;
    // The new skin stays, and the font follows it as it would have at the skin change.
    if (SavedSkin && note.Skin && note.Skin != SavedSkin)
        note.Font = FontAfterSkinChange(SavedFont, SavedSkin->font, note.Skin->font);
    note.Redraw();
    MarkSettingsChanged();
}

// QDialog's accept and reject both end here, so the question covers every such way out. Returning
// early leaves the dialog open and the note unchanged.
void TNotePropertiesForm::done(int result) {
    // The default answer discards, as asked; the other goes back to the text.
    if (result != QDialog::Accepted && NewNote && EditedNote && EditedNote->Text != SavedText &&
        !Dialogs::askYesNo(getText(357)))
        return;
    // The note is put back before QDialog::done hides the dialog and reports the result, so
    // whoever waits for that result finds the restored values.
    TntFormClose(result);
    QDialog::done(result);
    if (result == QDialog::Accepted)
        SaveSettingsNow();
}

// Return is the main key and Enter the one on the keypad. Without Ctrl they go on to the base
// class, so the text box can still take a line break.
bool TNotePropertiesForm::FormKeyDown(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers().testFlag(Qt::ControlModifier)) {
        accept();
        return true;
    }
    return TTopLevelDialog::FormKeyDown(event);
}

bool TNotePropertiesForm::event(QEvent* event) {
    // The base class handles the event first, so the activation and placing below work on a window
    // that is already up to date.
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::WindowActivate)
        TntFormActivate();
    // The frame arrives after the show: placed again once with its real size.
    constexpr qint64 FrameWaitMs = 1000;
    // An empty m_placedFrame means there is nothing to correct. Once the waiting time is over the
    // size is cleared, so a later move by the user is not undone. Within that time the dialog is
    // placed again only if its frame size differs from the one it was placed with.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && !m_placedFrame.isEmpty()) {
        if (!m_sinceShown.isValid() || m_sinceShown.elapsed() > FrameWaitMs)
            m_placedFrame = QSize();
        else if (frameGeometry().size() != m_placedFrame)
            standBesideNote();
    }
    return handled;
}

// Places the dialog next to the note's visible picture. Every early return leaves the position and
// m_placedFrame as they were.
void TNotePropertiesForm::standBesideNote() {
    if (!EditedNote || !EditedNote->isVisible())
        return; // a hidden note: centred, as every dialog
    const QRect device = EditedNote->DeviceFaceRect();
    QScreen* screen = Platform::ScreenAtDevicePoint(device.center());
    if (!screen)
        return;
    // The bottom right of a QRect is its last pixel, while a QRectF ends just past it. Adding one
    // keeps the full size: pixels 0 to 199 must end at 200.
    const QRectF note(Platform::FromDevicePixels(device.topLeft(), screen),
                      Platform::FromDevicePixels(device.bottomRight() + QPoint(1, 1), screen));
    const QRect area = screen->availableGeometry();
    if (!note.toAlignedRect().intersects(area))
        return; // off the screen: centred
    // Stored before the move, because the move itself brings a Move event; with the size already
    // equal, event does not place the dialog again.
    m_placedFrame = frameGeometry().size();
    move(BesidePosition(note.toAlignedRect(), m_placedFrame, area, StyleSpacing(this)));
}

void TNotePropertiesForm::showEvent(QShowEvent* event) {
    TTopLevelDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimising, and
    // must leave the dialog where the user had it.
    if (!event->spontaneous()) {
        // Started before placing: event takes a timer that is not running as time over and would
        // clear m_placedFrame at the first move.
        m_sinceShown.start();
        standBesideNote();
    }
    raise();
    activateWindow();
}

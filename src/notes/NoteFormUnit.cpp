// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NoteFormUnit.h"

#include "app/MainUnit.h"
#include "common/FormsUnit.h"
#include "common/IconsUnit.h"
#include "common/SettingsUnit.h"
#include "common/XmlUnit.h"
#include "localisation/TranslationsUnit.h"
#include "notes/DestructionHelperUnit.h"
#include "notes/NoteStepsUnit.h"
#include "platform/DisplayScale.h"
#include "skins/SkinsUnit.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

qint32 ActivationCounter = 0;

namespace {

const QDate Epoch(1899, 12, 30);

QString required(const TXmlElement* element, const QString& name) {
    if (!element || !element->hasAttribute(name))
        raiseError(QStringLiteral("Could not convert variant of type (Null) into type (%1)").arg(name));
    return element->attribute(name);
}

qint64 requiredInteger(const TXmlElement& element, const QString& name) {
    const QString text = required(&element, name);
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        raiseError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

const TXmlElement& requiredChild(const TXmlElement& element, const QString& name) {
    const TXmlElement* child = element.firstChild(name);
    if (!child)
        raiseError(QStringLiteral("Could not convert variant of type (Null) into type (%1)").arg(name));
    return *child;
}

// The face last composed, for redraws that change only the scale, the angle or the alpha
// (wheel steps, hovering): one face for the whole process, not one per note. The unpack
// folder tells a skin from a later one at the same address.
struct TFaceCache {
    const TSkin* skin = nullptr;
    QString folder;
    QString text;
    TFont font;
    QImage face;
};
TFaceCache LastFace;

QImage faceOf(TSkin& skin, const QString& text, const TFont& font) {
    TFaceCache& c = LastFace;
    if (c.skin != &skin || c.folder != skin.folder || c.text != text || !(c.font == font) ||
        c.face.isNull()) {
        c.face = QImage();
        c.face = renderSkin(skin, text, font).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        c.skin = &skin;
        c.folder = skin.folder;
        c.text = text;
        c.font = font;
    }
    return c.face;
}

// An installed skin drawn at random; when that one cannot be had, the others in turn.
// Null when none can; `error` then tells why the last one failed.
TSkin* someInstalledSkin(QString* error = nullptr) {
    if (!SkinLibrary || SkinLibrary->catalogue.isEmpty()) {
        if (error)
            *error = QStringLiteral("No skin is installed");
        return nullptr;
    }
    const auto& list = SkinLibrary->catalogue;
    const int count = int(list.size());
    const int first = QRandomGenerator::global()->bounded(count);
    for (int i = 0; i < count; ++i) {
        const TSkinEntry entry = list.at((first + i) % count);
        try {
            if (TSkin* skin = SkinLibrary->getSkin(entry.name))
                return skin;
            if (error)
                *error = QStringLiteral("The skin '%1' cannot be loaded").arg(entry.name);
        } catch (const TacklyError& e) {
            if (error)
                *error = e.message();
        }
    }
    return nullptr;
}

} // namespace

double DateTimeToDouble(const QDateTime& dateTime) {
    const QDateTime local = dateTime.toLocalTime();
    const double days = double(Epoch.daysTo(local.date()));
    const double fraction = double(local.time().msecsSinceStartOfDay()) / 86400000.0;
    // Before the epoch the whole part counts backwards and the fraction still forwards.
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime DoubleToDateTime(double value) {
    const double whole = std::trunc(value);
    const double fraction = std::fabs(value - whole);
    const int ms = std::clamp(int(std::llround(fraction * 86400000.0)), 0, 86400000 - 1);
    return QDateTime(Epoch.addDays(qint64(whole)), QTime::fromMSecsSinceStartOfDay(ms));
}

double Now() {
    return DateTimeToDouble(QDateTime::currentDateTime());
}

TNoteForm::TNoteForm() {
    m_surface = Platform::createLayeredSurface(this);
    m_surface->redrawRequest = [this] {
        Redraw();
    };
    connect(this, &QWindow::activeChanged, this, [this] {
        if (isActive())
            FormActivate();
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

void TNoteForm::ReadFromXml(const TXmlElement& element) {
    const QString skinName = required(&element, QStringLiteral("skin"));
    TSkin* skin = nullptr;
    // A package that is there but cannot be used keeps the user's choice for the day it
    // is mended; only a skin that is not installed gives way for good.
    bool keepName = false;
    try {
        skin = SkinLibrary ? SkinLibrary->getSkin(skinName) : nullptr;
        keepName = !skin && SkinLibrary && SkinLibrary->unreadableMightHold(skinName);
    } catch (const TacklyError&) {
        keepName = true;
    }
    if (!skin)
        skin = someInstalledSkin();
    // Without any skin the note stays, with no picture, and is written back as it was.
    Skin = skin;
    OwnSkinName = keepName || !skin ? skinName : QString();

    Scale = double(requiredInteger(element, QStringLiteral("scale"))) / 100000.0;
    Angle = double(requiredInteger(element, QStringLiteral("angle"))) / 100.0;
    Transp = quint8(requiredInteger(element, QStringLiteral("transp")) & 0xff);
    HoverTransp = quint8(requiredInteger(element, QStringLiteral("hovertransp")) & 0xff);

    Text = requiredChild(element, QStringLiteral("text")).text;
    FontFromXml(Font, requiredChild(element, QStringLiteral("font")));

    const TXmlElement* attrs = element.firstChild(QStringLiteral("attributes"));
    Grouped = TextToBool(required(attrs, QStringLiteral("grouped")));
    ShowAtStart = TextToBool(required(attrs, QStringLiteral("visible")));
    SetStayOnTop(TextToBool(required(attrs, QStringLiteral("stayontop"))));
    Locked = TextToBool(required(attrs, QStringLiteral("locked")));
    SetClickThrough(TextToBool(required(attrs, QStringLiteral("clickthrough"))));
    try {
        CreateTime = TextToFloat(required(attrs, QStringLiteral("createtime")));
        if (!std::isfinite(CreateTime))
            CreateTime = Now();
    } catch (const TacklyError&) {
        CreateTime = Now();
    }
    // Documents written before the attribute existed keep their notes on one workspace.
    SetOnAllWorkspaces(attrs && attrs->hasAttribute(QStringLiteral("allworkspaces")) &&
                       TextToBool(attrs->attribute(QStringLiteral("allworkspaces"))));

    const qint64 x = requiredInteger(element, QStringLiteral("x"));
    const qint64 y = requiredInteger(element, QStringLiteral("y"));
    const int left = int(std::clamp<qint64>(x, INT32_MIN / 2, INT32_MAX / 2));
    const int top = int(std::clamp<qint64>(y, INT32_MIN / 2, INT32_MAX / 2));
    // The real size comes with the first drawing.
    m_hiddenAt.reset();
    PlaceAt(QPoint(left, top));
    if (!m_drawn)
        resize(1, 1);
}

QString TNoteForm::SkinName() const {
    if (!OwnSkinName.isEmpty() || !Skin)
        return OwnSkinName;
    return Skin->name;
}

void TNoteForm::UseSkin(TSkin* skin) {
    Skin = skin;
    OwnSkinName.clear();
}

void TNoteForm::WriteToXml(TXmlElement& element) const {
    element.setAttribute(QStringLiteral("skin"), SkinName());
    element.setAttribute(QStringLiteral("scale"), QString::number(RoundHalfEven(Scale * 100000.0)));
    element.setAttribute(QStringLiteral("angle"), QString::number(RoundHalfEven(Angle * 100.0)));
    element.setAttribute(QStringLiteral("transp"), QString::number(Transp));
    element.setAttribute(QStringLiteral("hovertransp"), QString::number(HoverTransp));
    TXmlElement& font = element.appendChild(QStringLiteral("font"));
    FontToXml(Font, font);
    TXmlElement& attrs = element.appendChild(QStringLiteral("attributes"));
    attrs.setAttribute(QStringLiteral("grouped"), BoolToText(Grouped));
    attrs.setAttribute(QStringLiteral("visible"), BoolToText(isVisible()));
    attrs.setAttribute(QStringLiteral("stayontop"), BoolToText(StayOnTop()));
    attrs.setAttribute(QStringLiteral("locked"), BoolToText(Locked));
    attrs.setAttribute(QStringLiteral("clickthrough"), BoolToText(ClickThrough));
    attrs.setAttribute(QStringLiteral("createtime"), FloatToText(CreateTime));
    attrs.setAttribute(QStringLiteral("allworkspaces"), BoolToText(OnAllWorkspaces()));
    element.appendChild(QStringLiteral("text")).setText(Text);
    const QPoint at = NormalPosition();
    element.setAttribute(QStringLiteral("x"), QString::number(at.x()));
    element.setAttribute(QStringLiteral("y"), QString::number(at.y()));
}

TNoteGeometry TNoteForm::Geometry() const {
    if (!Skin)
        return NoteGeometry(0, 0, Scale, Angle);
    return NoteGeometry(Skin->width, Skin->height, Scale, Angle);
}

TNotePicture ComposePicture(const QImage& face, double scale, double angle) {
    const TNoteGeometry g = NoteGeometry(face.width(), face.height(), scale, angle);
    TNotePicture picture{ComposeCanvas(face, g), CoveredRect(g)};
    if (picture.covered.isNull())
        picture.covered = QRect(0, 0, 1, 1); // nothing drawn: one pixel to look at
    return picture;
}

void TNoteForm::Redraw() {
    TNotePicture picture;
    if (!Skin) {
        // No skin to draw with: a shown note is one clear pixel that takes no clicks.
        picture.canvas = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        picture.canvas.fill(Qt::transparent);
        picture.covered = QRect(0, 0, 1, 1);
    } else {
        picture = ComposePicture(faceOf(*Skin, Text, Font), Scale, Angle);
    }
    UpdateLayered(picture.canvas, MouseInside ? HoverTransp : Transp, picture.covered);
}

void TNoteForm::ShowWithPicture(const TNotePicture& picture) {
    m_showPicture = picture.canvas.isNull() ? nullptr : &picture;
    // The window is made at its final size, rounded down as the surface does it.
    if (m_showPicture && !isVisible()) {
        const qreal ratio = devicePixelRatio();
        resize(std::max(1, int(picture.canvas.width() / ratio)),
               std::max(1, int(picture.canvas.height() / ratio)));
    }
    try {
        show();
    } catch (...) {
        m_showPicture = nullptr;
        throw;
    }
    m_showPicture = nullptr;
}

void TNoteForm::UpdateLayered(const QImage& canvas, quint8 alpha, const QRect& covered) {
    if (m_surface && !canvas.isNull()) {
        m_surface->update(canvas, alpha, covered);
        m_drawn = true;
    }
}

void TNoteForm::SetClickThrough(bool on) {
    ClickThrough = on;
    MarkSettingsChanged();
    if (m_surface)
        m_surface->setClickThrough(on);
    // No leave can come any more: the note must not stay in its hover look.
    if (on && MouseInside) {
        MouseInside = false;
        Redraw();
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
    return m_surface ? m_surface->staysOnTop() : true;
}

void TNoteForm::SetStayOnTop(bool on) {
    if (m_surface)
        m_surface->setStaysOnTop(on);
    MarkSettingsChanged();
}

QPoint TNoteForm::NormalPosition() const {
    return !isVisible() && m_hiddenAt ? *m_hiddenAt : Place();
}

void TNoteForm::hideEvent(QHideEvent* event) {
    m_hiddenAt = Place();
    QWindow::hideEvent(event);
    MarkSettingsChanged();
}

void TNoteForm::showEvent(QShowEvent* event) {
    // Always placed explicitly, so that the window manager never chooses the place
    // (Qt forgets an earlier explicit position when it re-creates the native window).
    const QPoint at = m_hiddenAt ? *m_hiddenAt : Place();
    m_hiddenAt.reset();
    PlaceAt(at);
    // Runs before the window is mapped, so the first thing on the screen is the picture.
    if (m_showPicture) {
        const TNotePicture* picture = std::exchange(m_showPicture, nullptr);
        UpdateLayered(picture->canvas, MouseInside ? HoverTransp : Transp, picture->covered);
    } else {
        Redraw();
    }
    QWindow::showEvent(event);
    MarkSettingsChanged();
}

#include "common/DialogsUnit.h"
#include "notes/NotePropertiesFormUnit.h"

bool TNoteForm::ShowProperties() {
    TNotePropertiesForm form;
    form.LoadFromNote(this);
    return Dialogs::execModal(form) == QDialog::Accepted;
}

// ---------------------------------------------------------------------------------------
// Interaction
// ---------------------------------------------------------------------------------------

template <typename F> void TNoteForm::Later(F f) {
    // Modal dialogs and boxes run outside the handler that asked for them, so that a menu
    // or a mouse event is finished first; a note deleted meanwhile drops the call.
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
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

void TNoteForm::ApplyStep(const TNoteCommand& command) {
    switch (command.action) {
    case TNoteAction::ScaleUp:
    case TNoteAction::ScaleDown:
        ChangeScale(command.action == TNoteAction::ScaleUp, command.precise);
        break;
    case TNoteAction::RotateUp:
    case TNoteAction::RotateDown:
        Rotate(command.action == TNoteAction::RotateUp, command.precise);
        break;
    case TNoteAction::TextUp:
    case TNoteAction::TextDown:
        ChangeTextSize(command.action == TNoteAction::TextUp, command.precise);
        break;
    default:
        break;
    }
}

void TNoteForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    const TNoteCommand command = KeyCommand(key, modifiers);
    if (command.action == TNoteAction::Reset) {
        // Also on a locked note; the skin's own proportions, no clamping.
        if (Skin && Skin->width > 0) {
            Scale = 220.0 / double(Skin->width);
            Angle = 0;
            Redraw();
            MarkSettingsChanged();
        }
        return;
    }
    if (Locked || command.action == TNoteAction::None)
        return;
    const int step = command.precise ? 1 : 5;
    Moving = true;
    const QPoint at = Place();
    LastLeft = at.x();
    LastTop = at.y();
    switch (command.action) {
    case TNoteAction::Left:
        MoveWindow(at - QPoint(step, 0));
        break;
    case TNoteAction::Right:
        MoveWindow(at + QPoint(step, 0));
        break;
    case TNoteAction::Up:
        MoveWindow(at - QPoint(0, step));
        break;
    case TNoteAction::Down:
        MoveWindow(at + QPoint(0, step));
        break;
    default:
        ApplyStep(command);
        break;
    }
    Moving = false;
}

void TNoteForm::FormMouseWheel(int delta, Qt::KeyboardModifiers modifiers) {
    if (Locked)
        return;
    ApplyStep(WheelCommand(delta, modifiers));
}

void TNoteForm::FormMouseDown(const QPoint& at) {
    Moving = true;
    DownX = at.x();
    DownY = at.y();
    const QPoint place = Place();
    LastLeft = place.x();
    LastTop = place.y();
}

void TNoteForm::FormMouseMove(const QPoint& at, Qt::MouseButtons buttons) {
    if (Locked || !buttons.testFlag(Qt::LeftButton) || !Moving)
        return;
    // The grabbed spot goes back under the cursor.
    const QPoint offset(at.x() - DownX, at.y() - DownY);
    if (!offset.isNull())
        MoveWindow(Place() + offset);
}

void TNoteForm::FormMouseUp() {
    Moving = false;
}

void TNoteForm::MouseEnter() {
    if (ClickThrough || MouseInside)
        return;
    MouseInside = true;
    Redraw();
}

void TNoteForm::MouseLeave() {
    Moving = false;
    if (!MouseInside)
        return;
    MouseInside = false;
    Redraw();
}

void TNoteForm::ChangeScale(bool up, bool precise) {
    Moving = false;
    if (!Skin)
        return;
    // The window's width as the next picture has it: Qt learns a new size only later.
    Scale = SteppedScale(Scale, up, precise, Geometry().side, Skin->width, Skin->height);
    Redraw();
    MarkSettingsChanged();
}

void TNoteForm::Rotate(bool up, bool precise) {
    if (const std::optional<double> angle = RotatedAngle(Angle, up, precise)) {
        Angle = *angle;
        Redraw();
        MarkSettingsChanged();
    }
}

void TNoteForm::ChangeTextSize(bool up, bool precise) {
    if (const std::optional<int> size = SteppedTextSize(Font.Size, up, precise)) {
        Font.Size = *size;
        Redraw();
        MarkSettingsChanged();
    }
}

void TNoteForm::ClampScale(float& s) const {
    ::ClampScale(s, Skin ? Skin->width : 0, Skin ? Skin->height : 0);
}

void TNoteForm::keyPressEvent(QKeyEvent* event) {
    FormKeyDown(Platform::keyWithoutShift(*event), event->modifiers());
    event->accept();
}

void TNoteForm::mousePressEvent(QMouseEvent* event) {
    // The window manager may leave a frameless window without the focus on a click.
    if (!isActive())
        requestActivate();
    // Device pixels from the global position: the local one is rounded logical pixels.
    FormMouseDown(Platform::DeviceFromGlobal(event->globalPosition()) - Place());
    event->accept();
}

void TNoteForm::mouseMoveEvent(QMouseEvent* event) {
    // Measured from where the program placed the window: on X11 the server's reports of a
    // moving window lag behind, and the cursor's place on the screen does not.
    FormMouseMove(Platform::DeviceFromGlobal(event->globalPosition()) - Place(), event->buttons());
    event->accept();
}

void TNoteForm::mouseReleaseEvent(QMouseEvent* event) {
    FormMouseUp();
    if (event->button() == Qt::RightButton)
        ShowPopupMenu(event->globalPosition().toPoint());
    event->accept();
}

void TNoteForm::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        Moving = false;
        Later([this] { NotePropsClick(); });
    }
    event->accept();
}

void TNoteForm::wheelEvent(QWheelEvent* event) {
    // With Alt, Qt on X11 turns the wheel into a horizontal one: that is the text size. A
    // sideways scroll without Alt (a tilt wheel, a touchpad) is no scaling step.
    const QPoint d = event->angleDelta();
    if (d.y() != 0)
        FormMouseWheel(d.y(), event->modifiers());
    else if (d.x() != 0 && event->modifiers().testFlag(Qt::AltModifier))
        FormMouseWheel(d.x(), event->modifiers());
    event->accept();
}

bool TNoteForm::event(QEvent* event) {
    // The window takes the pointer only above its visible pixels, so these follow them.
    if (event->type() == QEvent::Enter)
        MouseEnter();
    else if (event->type() == QEvent::Leave)
        MouseLeave();
    return QWindow::event(event);
}

// ---------------------------------------------------------------------------------------
// The note's menu
// ---------------------------------------------------------------------------------------

QMenu* TNoteForm::PopupMenu() {
    if (m_menu)
        return m_menu.get();
    m_menu = std::make_unique<QMenu>();
    QMenu* menu = m_menu.get();
    auto add = [menu](int number, int image) {
        return AddTaggedAction(menu, number, image);
    };
    // The program-wide commands run as from the tray, after the menu has closed.
    auto forward = [](QAction* a, void (TMainForm::*handler)()) {
        QObject::connect(a, &QAction::triggered, a, [handler] {
            if (MainForm)
                QMetaObject::invokeMethod(MainForm, handler, Qt::QueuedConnection);
        });
    };
    auto own = [this](QAction* a, void (TNoteForm::*handler)(), bool checkable) {
        a->setCheckable(checkable);
        connect(a, &QAction::triggered, this, handler);
    };
    opt2511 = add(251, miOptions);
    forward(opt2511, &TMainForm::NOptionsClick);
    menu->addSeparator();
    nList = add(101, miList);
    forward(nList, &TMainForm::nListClick);
    nAdd = add(100, miAdd);
    forward(nAdd, &TMainForm::naddNoteClick);
    menu->addSeparator();
    nVisible = add(310, -1);
    own(nVisible, &TNoteForm::nVisibleClick, true);
    nStayOnTop = add(311, -1);
    own(nStayOnTop, &TNoteForm::nStayOnTopClick, true);
    nAllWorkspaces = add(321, -1);
    own(nAllWorkspaces, &TNoteForm::nAllWorkspacesClick, true);
    nclickThrough = add(312, -1);
    own(nclickThrough, &TNoteForm::nclickThroughClick, true);
    nGrouped = add(313, -1);
    own(nGrouped, &TNoteForm::nGroupedClick, true);
    nLocked = add(314, -1);
    own(nLocked, &TNoteForm::nLockedClick, true);
    NoteProps = add(402, miProperties);
    connect(NoteProps, &QAction::triggered, this, [this] { Later([this] { NotePropsClick(); }); });
    QFont bold = NoteProps->font();
    bold.setBold(true);
    NoteProps->setFont(bold);
    menu->setDefaultAction(NoteProps);
    menu->addSeparator();
    nAbout = add(252, -1);
    forward(nAbout, &TMainForm::NAboutClick);
    nClose = add(250, miClose);
    forward(nClose, &TMainForm::Close2501Click);
    connect(menu, &QMenu::aboutToShow, this, &TNoteForm::TntPopupMenu1Popup);
    return menu;
}

void TNoteForm::TntPopupMenu1Popup() {
    QMenu* menu = PopupMenu();
    translateMenu(menu);
    nVisible->setChecked(true);
    nStayOnTop->setChecked(StayOnTop());
    nAllWorkspaces->setChecked(OnAllWorkspaces());
    nclickThrough->setChecked(ClickThrough);
    nGrouped->setChecked(Grouped);
    nLocked->setChecked(Locked);
}

void TNoteForm::ShowPopupMenu(const QPoint& globalPos) {
    PopupMenu()->popup(globalPos);
}

void TNoteForm::nVisibleClick() {
    hide();
}

void TNoteForm::nStayOnTopClick() {
    SetStayOnTop(!StayOnTop());
}

void TNoteForm::nAllWorkspacesClick() {
    SetOnAllWorkspaces(!OnAllWorkspaces());
}

void TNoteForm::nclickThroughClick() {
    if (ClickThrough) {
        SetClickThrough(false);
        return;
    }
    Later([this] {
        if (Dialogs::messageBox(Dialogs::Kind::Question, getText(317), QMessageBox::Yes | QMessageBox::No) !=
            QMessageBox::No)
            SetClickThrough(true);
    });
}

void TNoteForm::nGroupedClick() {
    Grouped = !Grouped;
    MarkSettingsChanged();
}

void TNoteForm::nLockedClick() {
    Locked = !Locked;
    MarkSettingsChanged();
}

void TNoteForm::NotePropsClick() {
    ShowProperties();
}

// ---------------------------------------------------------------------------------------
// TNotes
// ---------------------------------------------------------------------------------------

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <deque>

TNotes* NoteCollection = nullptr;

TNotes::TNotes() = default;

TNotes::~TNotes() = default;

TNoteForm* TNotes::CreateNote() {
    auto* note = new TNoteForm();
    m_created.append(note);
    return note;
}

void TNotes::DestroyNote(TNoteForm* note) {
    if (!note)
        return;
    Items.removeAll(note);
    m_created.removeAll(note);
    delete note;
    MarkSettingsChanged();
}

void TNotes::DestroyAllNotes() {
    Items.clear();
    while (!m_created.isEmpty()) {
        const QPointer<TNoteForm> note = m_created.takeLast();
        delete note.data();
    }
}

void TNotes::LoadFromXml(const TXmlElement* notes) {
    if (!notes)
        raiseError(QStringLiteral("The settings document has no Notes element"));
    QList<TNoteForm*> toShow;
    for (const auto& child : notes->children) {
        TNoteForm* note = nullptr;
        try {
            note = CreateNote();
            // A comment or text node reads as an empty element and fails at once.
            note->ReadFromXml(*child);
            Items.append(note);
            if (note->ShowAtStart)
                toShow.append(note);
        } catch (const std::exception&) {
            DestroyNote(note);
        }
    }
    ShowNotes(toShow);
}

void TNotes::ShowNotes(const QList<TNoteForm*>& notes) {
    // The pool only reads the skins: every layer is decoded here first.
    for (TNoteForm* note : notes)
        if (note->Skin)
            note->Skin->decodeLayers();
    // Each thread sets up text drawing of its own: a few threads are enough to keep ahead
    // of the window system, and they go when the notes are up.
    QThreadPool pool;
    pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 4));
    // A few pictures ahead of the windows keep every thread busy without holding them all.
    const qsizetype ahead = 2 * pool.maxThreadCount();
    std::deque<QFuture<TNotePicture>> pending;
    // What the last picture sent to the pool shows, and its result.
    struct Look {
        const TSkin* skin;
        QString text;
        TFont font;
        double scale;
        double angle;
        bool operator==(const Look&) const = default;
    };
    std::optional<std::pair<Look, QFuture<TNotePicture>>> previous;
    auto compose = [&](const TNoteForm* n) {
        if (!n->Skin) {
            pending.push_back(QtFuture::makeReadyFuture(TNotePicture())); // drawn on show
            return;
        }
        // A note that looks exactly like the one before it shares its picture.
        const Look look{n->Skin, n->Text, n->Font, n->Scale, n->Angle};
        if (previous && previous->first == look) {
            pending.push_back(previous->second);
            return;
        }
        pending.push_back(QtConcurrent::run(
            &pool, [skin = n->Skin, text = n->Text, font = n->Font, scale = n->Scale, angle = n->Angle] {
                try {
                    const QImage face = renderSkin(*skin, text, font);
                    return ComposePicture(face.convertToFormat(QImage::Format_ARGB32_Premultiplied), scale,
                                          angle);
                } catch (...) {
                    return TNotePicture(); // composed again, and failing, on show
                }
            }));
        previous.emplace(look, pending.back());
    };
    const Platform::TRequestBatch batch;
    qsizetype next = 0;
    for (TNoteForm* note : notes) {
        for (; next < notes.size() && qsizetype(pending.size()) < ahead; ++next)
            compose(notes.at(next));
        const TNotePicture picture = pending.front().result();
        pending.pop_front();
        try {
            note->ShowWithPicture(picture);
        } catch (const std::exception&) {
            DestroyNote(note);
        }
    }
}

void TNotes::SaveToXml(TXmlElement& notes) {
    std::stable_sort(Items.begin(), Items.end(), [](const TNoteForm* a, const TNoteForm* b) {
        return a->ActivationStamp < b->ActivationStamp;
    });
    for (const TNoteForm* note : std::as_const(Items)) {
        TXmlElement& element = notes.appendChild(QStringLiteral("Note"));
        try {
            note->WriteToXml(element);
        } catch (const std::exception&) {
            // A half-written element could not be read back; the file keeps only whole notes.
            notes.children.removeLast();
        }
    }
}

TNoteForm* TNotes::AddNote() {
    // The skin comes first, so that a missing one leaves no window behind.
    QString error;
    TSkin* skin = someInstalledSkin(&error);
    if (!skin)
        raiseError(error);
    if (skin->width <= 0)
        raiseError(QStringLiteral("The skin '%1' has no width").arg(skin->name));
    TNoteForm* note = CreateNote();
    try {
        note->UseSkin(skin);
        note->Scale = 220.0 / double(skin->width);
        note->CreateTime = Now();
        note->Font = skin->font;
        note->SetOnAllWorkspaces(true);
        note->PlaceAt(QPoint(0, 0));
        note->Redraw();
        note->show();
        if (note->ShowProperties()) {
            Items.append(note);
            MarkSettingsChanged();
            return note;
        }
    } catch (...) {
        DestroyNote(note);
        throw;
    }
    DestroyNote(note);
    return nullptr;
}

#include "notes/NoteFormUnit.h"

#include "app/XmlUnit.h"
#include "notes/DestructionHelperUnit.h"
#include "skins/SkinsUnit.h"

#include <QCoreApplication>
#include <QDomElement>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

qint32 ActivationCounter = 0;

namespace {

const QDate Epoch(1899, 12, 30);

QString required(const QDomElement& element, const QString& name) {
    if (element.isNull() || !element.hasAttribute(name))
        raiseError(QStringLiteral("Could not convert variant of type (Null) into type (%1)").arg(name));
    return element.attribute(name);
}

qint64 requiredInteger(const QDomElement& element, const QString& name) {
    const QString text = required(element, name);
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        raiseError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

QDomElement requiredChild(const QDomElement& element, const QString& name) {
    const QDomElement child = element.firstChildElement(name);
    if (child.isNull())
        raiseError(QStringLiteral("Could not convert variant of type (Null) into type (%1)").arg(name));
    return child;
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

TSkin* randomSkin() {
    if (!SkinLibrary || SkinLibrary->catalogue.isEmpty())
        raiseError(QStringLiteral("No skin is installed"));
    const auto& list = SkinLibrary->catalogue;
    const TSkinEntry& entry = list.at(QRandomGenerator::global()->bounded(int(list.size())));
    TSkin* skin = SkinLibrary->getSkin(entry.name);
    if (!skin)
        raiseError(QStringLiteral("The skin '%1' cannot be loaded").arg(entry.name));
    return skin;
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

void TNoteForm::ReadFromXml(const QDomElement& element) {
    const QString skinName = required(element, QStringLiteral("skin"));
    TSkin* skin = nullptr;
    try {
        skin = SkinLibrary ? SkinLibrary->getSkin(skinName) : nullptr;
    } catch (const TacklyError&) {
        // A broken package must not cost the note: it takes another skin like a missing one.
        skin = nullptr;
    }
    Skin = skin ? skin : randomSkin();

    Scale = double(requiredInteger(element, QStringLiteral("scale"))) / 100000.0;
    Angle = double(requiredInteger(element, QStringLiteral("angle"))) / 100.0;
    Transp = quint8(requiredInteger(element, QStringLiteral("transp")) & 0xff);
    HoverTransp = quint8(requiredInteger(element, QStringLiteral("hovertransp")) & 0xff);

    Text = requiredChild(element, QStringLiteral("text")).text();
    FontFromXml(Font, requiredChild(element, QStringLiteral("font")));

    const QDomElement attrs = element.firstChildElement(QStringLiteral("attributes"));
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

    const qint64 x = requiredInteger(element, QStringLiteral("x"));
    const qint64 y = requiredInteger(element, QStringLiteral("y"));
    const int left = int(std::clamp<qint64>(x, INT32_MIN / 2, INT32_MAX / 2));
    const int top = int(std::clamp<qint64>(y, INT32_MIN / 2, INT32_MAX / 2));
    // The real size comes with the first drawing.
    setPosition(left, top);
    m_hiddenAt.reset();
    if (!m_drawn)
        resize(1, 1);
}

void TNoteForm::WriteToXml(TXmlElement& element) const {
    element.setAttribute(QStringLiteral("skin"), Skin ? Skin->name : QString());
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

void TNoteForm::Redraw() {
    if (!Skin)
        return;
    QImage canvas;
    QRect covered;
    {
        const QImage face = faceOf(*Skin, Text, Font);
        const TNoteGeometry g = NoteGeometry(face.width(), face.height(), Scale, Angle);
        canvas = ComposeCanvas(face, g);
        covered = CoveredRect(g);
        if (covered.isNull())
            covered = QRect(0, 0, 1, 1); // nothing drawn: one pixel to look at
    }
    UpdateLayered(canvas, MouseInside ? HoverTransp : Transp, covered);
}

void TNoteForm::UpdateLayered(const QImage& canvas, quint8 alpha, const QRect& covered) {
    if (m_surface && !canvas.isNull()) {
        m_surface->update(canvas, alpha, covered);
        m_drawn = true;
    }
}

void TNoteForm::SetClickThrough(bool on) {
    ClickThrough = on;
    if (m_surface)
        m_surface->setClickThrough(on);
}

bool TNoteForm::StayOnTop() const {
    return m_surface ? m_surface->staysOnTop() : true;
}

void TNoteForm::SetStayOnTop(bool on) {
    if (m_surface)
        m_surface->setStaysOnTop(on);
}

QPoint TNoteForm::NormalPosition() const {
    return !isVisible() && m_hiddenAt ? *m_hiddenAt : position();
}

void TNoteForm::hideEvent(QHideEvent* event) {
    m_hiddenAt = position();
    QWindow::hideEvent(event);
}

void TNoteForm::showEvent(QShowEvent* event) {
    // Always placed explicitly, so that the window manager never chooses the place
    // (Qt forgets an earlier explicit position when it re-creates the native window).
    setPosition(m_hiddenAt ? *m_hiddenAt : position());
    m_hiddenAt.reset();
    // Runs before the window is mapped, so the first thing on the screen is the picture.
    Redraw();
    QWindow::showEvent(event);
}

#include "app/DialogsUnit.h"
#include "notes/NotePropertiesFormUnit.h"

bool TNoteForm::ShowProperties() {
    TNotePropertiesForm form;
    form.LoadFromNote(this);
    return Dialogs::execModal(form) == QDialog::Accepted;
}

// ---------------------------------------------------------------------------------------
// TNotes
// ---------------------------------------------------------------------------------------

#include <QDomNodeList>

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
}

void TNotes::DestroyAllNotes() {
    Items.clear();
    while (!m_created.isEmpty()) {
        const QPointer<TNoteForm> note = m_created.takeLast();
        delete note.data();
    }
}

void TNotes::LoadFromXml(const QDomElement& notes) {
    if (notes.isNull())
        raiseError(QStringLiteral("The settings document has no Notes element"));
    const QDomNodeList children = notes.childNodes();
    for (int i = 0; i < children.count(); ++i) {
        TNoteForm* note = nullptr;
        try {
            note = CreateNote();
            // A comment or text node reads as an empty element and fails at once.
            note->ReadFromXml(children.item(i).toElement());
            Items.append(note);
            if (note->ShowAtStart)
                note->show();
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
    TSkin* skin = randomSkin();
    if (skin->width <= 0)
        raiseError(QStringLiteral("The skin '%1' has no width").arg(skin->name));
    TNoteForm* note = CreateNote();
    try {
        note->Skin = skin;
        note->Scale = 220.0 / double(skin->width);
        note->CreateTime = Now();
        note->Font = skin->font;
        note->setPosition(0, 0);
        note->Redraw();
        note->show();
        if (note->ShowProperties()) {
            Items.append(note);
            return note;
        }
    } catch (...) {
        DestroyNote(note);
        throw;
    }
    DestroyNote(note);
    return nullptr;
}

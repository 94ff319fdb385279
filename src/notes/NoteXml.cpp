// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NoteFormUnit.h"

#include "common/DocumentMerge.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Values.h"
#include "common/XmlUnit.h"
#include "localisation/TranslationsUnit.h"
#include "notes/NoteCollection.h"
#include "skins/SkinsUnit.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Reads notes from the settings document and writes them back without losing what it does not
// understand. LoadFromXml makes a note of each element it can read and puts the others into Kept;
// SaveToXml merges both by activation stamp. Attributes and children that ReadFromXml does not
// know are held in m_unknown and appended again on writing. StoredElement is the baseline that
// tells whether a note's change time must move, so TakeStoredState has to follow ReadFromXml;
// LastSaved and LastSavedElement let an unchanged note reuse its element.
void TNoteForm::ReadFromXml(const TXmlElement& element) {
    const QString skinName = RequiredAttribute(&element, QStringLiteral("skin"));
    TSkin* skin = nullptr;
    // A package that is there but cannot be used keeps the user's choice for the day it
    // is mended; only a skin that is not installed gives way for good.
    bool keepName = false;
    try {
        // Three outcomes: a skin is found; none is found and an unreadable package might hold the
        // name, so the name is kept; or none is found and nothing might hold it, so the name is
        // given up if another skin can stand in.
        skin = SkinLibrary ? SkinLibrary->getSkin(skinName) : nullptr;
        keepName = !skin && SkinLibrary && SkinLibrary->unreadableMightHold(skinName);
    } catch (const TacklyError& e) {
        qCWarning(lcSkins).noquote()
            << QStringLiteral("A note keeps its skin '%1', which cannot be used:").arg(skinName)
            << e.message();
        keepName = true;
    }
    if (!skin)
        skin = SomeInstalledSkin();
    // Without any skin the note stays, with no picture, and is written back as it was.
    Skin = skin;
    // Empty when the note draws the skin it asked for or has taken a substitute for good;
    // otherwise the document's name, remembered beside whatever is drawn.
    OwnSkinName = keepName || !skin ? skinName : QString();

    // The document holds whole numbers: a scale of 150000 is 1.5 and an angle of 4500 is 45
    // degrees. SavedState multiplies by the same factors, so both places must change together.
    Scale = double(RequiredInteger(element, QStringLiteral("scale"))) / 100000.0;
    Angle = double(RequiredInteger(element, QStringLiteral("angle"))) / 100.0;
    // Only the low byte counts: 300 becomes 44 and -1 becomes 255.
    Transp = quint8(RequiredInteger(element, QStringLiteral("transp")) & 0xff);
    HoverTransp = quint8(RequiredInteger(element, QStringLiteral("hovertransp")) & 0xff);

    Text = RequiredChild(element, QStringLiteral("text")).text;
    FontFromXml(Font, RequiredChild(element, QStringLiteral("font")));

    const TXmlElement* attrs = element.firstChild(QStringLiteral("attributes"));
    Grouped = TextToBool(RequiredAttribute(attrs, QStringLiteral("grouped")));
    ShowAtStart = TextToBool(RequiredAttribute(attrs, QStringLiteral("visible")));
    SetStayOnTop(TextToBool(RequiredAttribute(attrs, QStringLiteral("stayontop"))));
    Locked = TextToBool(RequiredAttribute(attrs, QStringLiteral("locked")));
    SetClickThrough(TextToBool(RequiredAttribute(attrs, QStringLiteral("clickthrough"))));
    try {
        CreateTime = TextToFloat(RequiredAttribute(attrs, QStringLiteral("createtime")));
        // A creation time that is unreadable, infinite or not a number does not cost the user the
        // note. NaN would also differ from itself, so WriteToXml would see the two times as
        // unequal for ever.
        if (!std::isfinite(CreateTime))
            CreateTime = Now();
    } catch (const TacklyError& e) {
        qCWarning(lcSettings).noquote() << "A note's creation time is taken as now:" << e.message();
        CreateTime = Now();
    }
    // The creation time stands in when changetime is absent, unreadable or not finite, matching
    // what WriteToXml leaves out.
    ChangeTime = CreateTime;
    if (const QString* changed = attrs ? attrs->findAttribute(QStringLiteral("changetime")) : nullptr)
        if (const std::optional<double> t = ReadFloat(*changed); t && std::isfinite(*t))
            ChangeTime = *t;
    // Documents written before the attribute existed keep their notes on one workspace.
    SetOnAllWorkspaces(attrs && attrs->hasAttribute(QStringLiteral("allworkspaces")) &&
                       TextToBool(attrs->attribute(QStringLiteral("allworkspaces"))));

    const qint64 x = RequiredInteger(element, QStringLiteral("x"));
    const qint64 y = RequiredInteger(element, QStringLiteral("y"));
    // Half of the int range leaves room to add sizes and offsets without overflow: an x of
    // 3000000000 becomes 1073741823.
    const int left = int(std::clamp<qint64>(x, INT32_MIN / 2, INT32_MAX / 2));
    const int top = int(std::clamp<qint64>(y, INT32_MIN / 2, INT32_MAX / 2));
    // The real size comes with the first drawing.
    m_hiddenAt.reset();
    m_reach.reset();
    PlaceAt(QPoint(left, top));
    if (!m_drawn)
        resize(1, 1);

    // TSavedState carries this number in place of the unknown parts, so a state taken before this
    // reading can be told from one taken after it even when all known values agree.
    ++m_unknownGeneration;
    // The lists name what is understood at each level; the rest is carried along. An attribute
    // newly read above must be added here too, or it is also carried as an unknown one.
    m_unknown.note = UnknownParts(
        &element,
        {QLatin1String("skin"), QLatin1String("scale"), QLatin1String("angle"), QLatin1String("transp"),
         QLatin1String("hovertransp"), QLatin1String("x"), QLatin1String("y")},
        {QLatin1String("font"), QLatin1String("attributes"), QLatin1String("text")});
    m_unknown.font = UnknownParts(
        element.firstChild(QStringLiteral("font")),
        {QLatin1String("face"), QLatin1String("size"), QLatin1String("color"), QLatin1String("style")});
    m_unknown.attributes = UnknownParts(attrs, {QLatin1String("grouped"), QLatin1String("visible"),
                                                QLatin1String("stayontop"), QLatin1String("locked"),
                                                QLatin1String("clickthrough"), QLatin1String("createtime"),
                                                QLatin1String("allworkspaces"), QLatin1String("changetime")});
}

void TNoteForm::WriteToXml(TXmlElement& element) const {
    WriteToXml(element, SavedState());
}

// Known values come from `s`, unknown parts from the note itself. Children are appended, not
// replaced, so `element` must start empty: a second call on the same one would double font,
// attributes and text.
void TNoteForm::WriteToXml(TXmlElement& element, const TSavedState& s) const {
    element.setAttribute(QStringLiteral("skin"), s.skin);
    element.setAttribute(QStringLiteral("scale"), QString::number(s.scale));
    element.setAttribute(QStringLiteral("angle"), QString::number(s.angle));
    element.setAttribute(QStringLiteral("transp"), QString::number(s.transp));
    element.setAttribute(QStringLiteral("hovertransp"), QString::number(s.hoverTransp));
    TXmlElement& font = element.appendChild(QStringLiteral("font"));
    FontToXml(s.font, font);
    AppendUnknown(font, m_unknown.font);
    TXmlElement& attrs = element.appendChild(QStringLiteral("attributes"));
    attrs.setAttribute(QStringLiteral("grouped"), BoolToText(s.grouped));
    attrs.setAttribute(QStringLiteral("visible"), BoolToText(s.visible));
    attrs.setAttribute(QStringLiteral("stayontop"), BoolToText(s.stayOnTop));
    attrs.setAttribute(QStringLiteral("locked"), BoolToText(s.locked));
    attrs.setAttribute(QStringLiteral("clickthrough"), BoolToText(s.clickThrough));
    attrs.setAttribute(QStringLiteral("createtime"), FloatToText(s.createTime));
    attrs.setAttribute(QStringLiteral("allworkspaces"), BoolToText(s.allWorkspaces));
    // Absent, it reads as the createtime: a note never changed is written as before.
    if (s.changeTime != s.createTime)
        attrs.setAttribute(QStringLiteral("changetime"), FloatToText(s.changeTime));
    AppendUnknown(attrs, m_unknown.attributes);
    element.appendChild(QStringLiteral("text")).setText(s.text);
    element.setAttribute(QStringLiteral("x"), QString::number(s.at.x()));
    element.setAttribute(QStringLiteral("y"), QString::number(s.at.y()));
    AppendUnknown(element, m_unknown.note);
}

TNoteForm::TSavedState TNoteForm::SavedState() const {
    TSavedState s;
    s.skin = SkinName();
    s.scale = RoundHalfEven(Scale * 100000.0);
    // Rounding undoes the error of the division on reading: 57 is read as 0.57, and 0.57 * 100 is
    // 56.99999999999999 in doubles. Cutting that off would store 56 and make an untouched note
    // look changed.
    s.angle = RoundHalfEven(Angle * 100.0);
    s.transp = Transp;
    s.hoverTransp = HoverTransp;
    s.font = Font;
    s.grouped = Grouped;
    // Hiding all notes leaves each one's own setting as it was.
    s.visible = isVisible() || HiddenWithAll;
    s.stayOnTop = StayOnTop();
    s.locked = Locked;
    s.clickThrough = ClickThrough;
    s.allWorkspaces = OnAllWorkspaces();
    s.createTime = CreateTime;
    s.changeTime = ChangeTime;
    s.text = Text;
    s.at = StoredPosition();
    s.unknownGeneration = m_unknownGeneration;
    return s;
}

// Records what the note would write right after being read, as the baseline for SaveToXml.
// Comparing with this rather than the document's own element keeps mere differences in spelling
// from counting as a change.
void TNoteForm::TakeStoredState() {
    auto element = std::make_shared<TXmlElement>(QStringLiteral("Note"));
    WriteToXml(*element);
    // The note's window is not shown yet, so SavedState may report it as hidden. Without this
    // correction, showing it at start would count as a change and move its change time.
    for (auto& child : element->children)
        if (child->name == QLatin1String("attributes"))
            child->setAttribute(QStringLiteral("visible"), BoolToText(ShowAtStart));
    StoredElement = std::move(element);
}

void TNotes::LoadFromXml(const TXmlElement* notes) {
    if (!notes)
        raiseError(QStringLiteral("The settings document has no Notes element"));
    QList<TNoteForm*> toShow;
    for (const auto& child : notes->children) {
        if (child->kind == TXmlNodeKind::Text) {
            qCWarning(lcSettings).noquote() << "Text between the notes of the settings document is dropped:"
                                            << child->text.trimmed().left(80);
            continue;
        }
        if (!child->isElement()) {
            // Comments and the like keep their place through the stamp; the empty reason keeps
            // them out of UnreadableCount and UnreadableNotice.
            Kept.append({child, ++ActivationCounter, QString()});
            continue;
        }
        // Declared outside the try so that the handler can reach a half-read note; it is still
        // null when CreateNote itself throws.
        TNoteForm* note = nullptr;
        try {
            note = CreateNote();
            // The note joins Items only after reading and taking the baseline have both worked, so
            // one that fails can be destroyed without being listed.
            note->ReadFromXml(*child);
            note->TakeStoredState();
            Items.append(note);
            if (note->ShowAtStart)
                toShow.append(note);
        } catch (const std::exception& e) {
            const QString reason = ExceptionText(e);
            qCWarning(lcSettings).noquote()
                << "A note of the settings document cannot be read and is kept unchanged:" << reason;
            DestroyNote(note);
            Kept.append({child, ++ActivationCounter, reason});
        }
    }
    ShowNotes(toShow);
}

int TNotes::UnreadableCount() const {
    return int(
        std::count_if(Kept.begin(), Kept.end(), [](const TKeptNote& k) { return !k.reason.isEmpty(); }));
}

QString TNotes::UnreadableNotice() const {
    const auto first =
        std::find_if(Kept.begin(), Kept.end(), [](const TKeptNote& k) { return !k.reason.isEmpty(); });
    if (first == Kept.end())
        return QString();
    // Gives the number of unreadable notes but only the first one's reason.
    return getText(380).arg(UnreadableCount()) + QStringLiteral("\r\n") + getText(381).arg(first->reason);
}

// Writes the oldest activation first. `order`, when given, gets one entry for each Note element
// written, in the same sequence: the note itself, or null for a kept one. Kept comments get no
// entry.
void TNotes::SaveToXml(TXmlElement& notes, QList<TNoteForm*>* order) {
    const Platform::TPlaceSnapshot places;
    std::stable_sort(Items.begin(), Items.end(), [](const TNoteForm* a, const TNoteForm* b) {
        return a->ActivationStamp < b->ActivationStamp;
    });
    // The kept children stand where their stamps put them among the notes.
    auto kept = Kept.cbegin();
    // Merges two lists in rising stamp order, so the cursor only moves forward: kept stamps 2 and
    // 5 with notes 3 and 7 come out as 2, 3, 5, 7. A null `next` writes all that is left.
    const auto keepBefore = [&](const TNoteForm* next) {
        for (; kept != Kept.cend() && (!next || kept->ActivationStamp < next->ActivationStamp); ++kept) {
            notes.children.append(kept->element);
            if (order && kept->element->isElement() && kept->element->name == QLatin1String("Note"))
                order->append(nullptr);
        }
    };
    // The clock is read at the first changed note only, so all notes found changed in one save get
    // the same time; 0 means not read yet.
    double now = 0;
    for (TNoteForm* note : std::as_const(Items)) {
        keepBefore(note);
        // Lets the handler tell whether this note had already added an element when it failed.
        const qsizetype count = notes.children.size();
        try {
            TNoteForm::TSavedState state = note->SavedState();
            // Unchanged since the last save: the element written then, which nothing changes.
            if (note->LastSavedElement && note->LastSaved == state) {
                // The same element is shared with the earlier document, not copied, so it must not
                // be altered through either.
                notes.children.append(note->LastSavedElement);
            } else {
                TXmlElement& element = notes.appendChild(QStringLiteral("Note"));
                note->WriteToXml(element, state);
                // The one place every change of a note's stored state passes: what it writes
                // now against what it wrote or read last.
                if (!note->StoredElement || !SameNoteState(*note->StoredElement, element)) {
                    if (now == 0)
                        now = Now();
                    // A clock set back cannot put the change before the creation. `state` gets the
                    // time as well, so that LastSaved matches the note at the next save.
                    note->ChangeTime = state.changeTime = std::max(now, note->CreateTime);
                    // Emptied in place through the reference, since WriteToXml appends and would
                    // otherwise double the children.
                    element = TXmlElement(QStringLiteral("Note"));
                    note->WriteToXml(element, state); // changetime in its place, after allworkspaces
                    note->StoredElement = notes.children.last();
                }
                note->LastSaved = state;
                note->LastSavedElement = notes.children.last();
            }
            // Reached only when the element is complete, which keeps `order` in step with the
            // document.
            if (order)
                order->append(note);
        } catch (const std::exception& e) {
            qCWarning(lcSettings).noquote()
                << "A note cannot be written and is left out of the document:" << ExceptionText(e);
            // A half-written element could not be read back; the file keeps only whole notes.
            if (notes.children.size() > count)
                notes.children.removeLast();
        }
    }
    keepBefore(nullptr);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoteXml.h"

#include <QtGlobal>

// Builds the XML text of a note from an ordered list of elements, filled here with defaults, each
// holding its attributes in writing order. The setters change that state in place and return the
// same object, so calls chain, and bytes() turns it into text without altering it; notesXml()
// joins several such texts under one root. The order of elements matters: set() adds optional
// attributes to the last one, and bytes() treats the first as the parent of the rest.
NoteXml::NoteXml()
    : m_elements{{QStringLiteral("Note"),
                  {{"skin", "Classic Yellow"},
                   {"scale", "50000"},
                   {"angle", "0"},
                   {"transp", "255"},
                   {"hovertransp", "255"},
                   {"x", "40"},
                   {"y", "50"}}},
                 {QStringLiteral("font"),
                  {{"face", "DejaVu Sans"}, {"size", "20"}, {"color", "0"}, {"style", "0"}}},
                 {QStringLiteral("attributes"),
                  {{"grouped", "FALSE"},
                   {"visible", "TRUE"},
                   {"stayontop", "TRUE"},
                   {"locked", "FALSE"},
                   {"clickthrough", "FALSE"},
                   {"createtime", "39625.5"}}}},
      m_text(QStringLiteral("Note")) {}

NoteXml& NoteXml::set(const QString& attribute, const QString& value) {
    for (Element& element : m_elements)
        for (auto& a : element.attributes)
            if (a.first == attribute) {
                a.second = value;
                return *this;
            }
    // The attributes a note may lack, in the order they are written.
    static const QStringList optional = {QStringLiteral("allworkspaces"), QStringLiteral("changetime")};
    const qsizetype rank = optional.indexOf(attribute);
    if (rank < 0)
        qFatal("a note has no attribute %s", qPrintable(attribute));
    auto& attributes = m_elements.last().attributes;
    qsizetype at = attributes.size();
    // Walks back past optional attributes of a higher rank. With changetime already present,
    // allworkspaces (rank 0) goes in before it; a required attribute has index -1 and stops the
    // walk.
    while (at > 0 && optional.indexOf(attributes[at - 1].first) > rank)
        --at;
    attributes.insert(at, {attribute, value});
    return *this;
}

// Without this overload a string literal would pick the bool one, because pointer to bool is a
// standard conversion and beats the conversion to QString.
NoteXml& NoteXml::set(const QString& attribute, const char* value) {
    return set(attribute, QString::fromUtf8(value));
}

NoteXml& NoteXml::set(const QString& attribute, int value) {
    return set(attribute, QString::number(value));
}

NoteXml& NoteXml::set(const QString& attribute, bool value) {
    return set(attribute, value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

NoteXml& NoteXml::at(QPoint topLeft) {
    return set(QStringLiteral("x"), topLeft.x()).set(QStringLiteral("y"), topLeft.y());
}

NoteXml& NoteXml::text(const QString& text) {
    m_text = text;
    return *this;
}

NoteXml& NoteXml::withoutFont() {
    m_font = false;
    return *this;
}

QByteArray NoteXml::bytes() const {
    auto open = [](const Element& e) {
        QByteArray out = '<' + e.name.toUtf8();
        for (const auto& a : e.attributes)
            out += ' ' + a.first.toUtf8() + "=\"" + a.second.toUtf8() + '"';
        return out;
    };
    // The first element stays open to enclose the others, which close themselves; its end tag
    // follows the text.
    QByteArray xml = open(m_elements[0]) + '>';
    for (qsizetype i = 1; i < m_elements.size(); ++i)
        if (m_font || m_elements[i].name != QLatin1String("font"))
            xml += open(m_elements[i]) + "/>";
    return xml + "<text>" + m_text.toUtf8() + "</text></Note>";
}

QByteArray notesXml(const QList<NoteXml>& notes) {
    QByteArray xml = "<Notes>";
    for (const NoteXml& n : notes)
        xml += n.bytes();
    return xml + "</Notes>";
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Note elements as the settings document keeps them, written out as text for the tests to
// read. Every attribute has a default; a test names only what it is about.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QString>

// A visible "Classic Yellow" note at 40, 50, scale 50000, angle 0, opaque, in DejaVu Sans
// 20, not grouped, on top, unlocked, not click-through, reading "Note". Values and text go
// in as given, unescaped, so that a test can write entities or markup there on purpose.
class NoteXml {
public:
    NoteXml();

    // Overrides an attribute by its name, whichever element of the note holds it (the Note
    // itself, font or attributes); a name the note has no place for ends the test.
    // allworkspaces and changetime, absent by default, are added after createtime, in that order.
    NoteXml& set(const QString& attribute, const QString& value);
    NoteXml& set(const QString& attribute, const char* value);
    NoteXml& set(const QString& attribute, int value);
    NoteXml& set(const QString& attribute, bool value); // TRUE or FALSE
    NoteXml& at(QPoint topLeft);
    NoteXml& text(const QString& text);
    // Leaves out the font element, as documents of older versions do.
    NoteXml& withoutFont();

    QByteArray bytes() const;
    operator QByteArray() const { return bytes(); }

private:
    struct Element {
        QString name;
        QList<QPair<QString, QString>> attributes;
    };
    QList<Element> m_elements; // the Note first, then its children in order
    QString m_text;
    bool m_font = true;
};

// A Notes element holding the notes, in order.
QByteArray notesXml(const QList<NoteXml>& notes);

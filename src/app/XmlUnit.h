// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Elements built for writing. QDom keeps attributes in a hash and loses the order in
// which they were set, which the written documents must keep; readers use QDom.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

#include <memory>

class TXmlElement {
public:
    explicit TXmlElement(const QString& elementName = QString()) : name(elementName) {}

    // Sets an attribute; a new one goes last, an existing one keeps its place.
    void setAttribute(const QString& attrName, const QString& value);
    QString attribute(const QString& attrName) const;
    bool hasAttribute(const QString& attrName) const;
    TXmlElement& appendChild(const QString& childName);
    void setText(const QString& value) { text = value; }

    QString name;
    QList<QPair<QString, QString>> attributes;
    // Element text; an element has either text or children.
    QString text;
    QList<std::shared_ptr<TXmlElement>> children;
};

// Whether XML 1.0 can carry value[i] (a surrogate only as half of a pair), and every
// character of value. The writer drops the others.
bool IsXmlChar(QStringView value, qsizetype i);
bool IsXmlText(QStringView value);

// The document as written to disk: an XML declaration naming UTF-8, every element on a
// line of its own indented two spaces per level, CR LF line ends, childless elements in
// the short form, element text as it stands (only escaped).
QByteArray SerializeXml(const TXmlElement& root);

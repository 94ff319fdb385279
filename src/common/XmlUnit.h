// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ordered elements: built for writing (QDom keeps attributes in a hash and loses the order in
// which they were set, which the written documents must keep) and read by ParseXml.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <memory>
#include <optional>

class QDomElement;

// What a node among an element's children is; only an element has a name. Text stands
// among children only where an element mixes text with other nodes.
enum class TXmlNodeKind : quint8 { Element, Text, Comment, Instruction };

class TXmlElement {
public:
    explicit TXmlElement(const QString& elementName = QString()) : name(elementName) {}

    // Sets an attribute; a new one goes last, an existing one keeps its place.
    void setAttribute(const QString& attrName, const QString& value);
    QString attribute(const QString& attrName) const;
    bool hasAttribute(const QString& attrName) const;
    // The attribute's value, or nullptr when there is none.
    const QString* findAttribute(const QString& attrName) const;
    TXmlElement& appendChild(const QString& childName);
    void setText(const QString& value) { text = value; }
    // The first child element of that name (letter case significant), or nullptr.
    const TXmlElement* firstChild(const QString& childName) const;

    bool isElement() const { return kind == TXmlNodeKind::Element; }

    TXmlNodeKind kind = TXmlNodeKind::Element;
    QString name;
    QList<QPair<QString, QString>> attributes;
    // Element text (the written form takes it only from an element without children); the
    // content of a text node or comment; target and data of an instruction.
    QString text;
    QList<std::shared_ptr<TXmlElement>> children;
};

// The same element with nothing shared with the original (children are shared pointers,
// so that a plain copy shares them).
std::shared_ptr<TXmlElement> DeepCopy(const TXmlElement& element);

// What a reader of an element leaves alone: the attributes it does not know and the
// children other than the first element of each name it knows (comments and instructions
// included, text not), in their order. Written back after what the writer knows, so that
// what a newer version stores survives this one.
struct TXmlUnknown {
    QList<QPair<QString, QString>> attributes;
    QList<std::shared_ptr<TXmlElement>> children;
    bool isEmpty() const { return attributes.isEmpty() && children.isEmpty(); }
};
TXmlUnknown UnknownParts(const TXmlElement* element, std::initializer_list<QLatin1String> knownAttributes,
                         std::initializer_list<QLatin1String> knownChildren = {});
// Appends them to `element`; an attribute it holds already keeps its value.
void AppendUnknown(TXmlElement& element, const TXmlUnknown& unknown);

// Whether XML 1.0 can carry value[i] (a surrogate only as half of a pair), and every
// character of value. The writer drops the others.
bool IsXmlChar(QStringView value, qsizetype i);
bool IsXmlText(QStringView value);

// Reads a document into its root element, or nothing when it is not well-formed XML.
// Attributes keep their order; names are taken as written (no namespace processing). An
// element's text is all character data inside it, its descendants' included; text made
// only of blanks and line breaks is kept in an element without child elements and dropped
// between elements. A comment, processing instruction or other text among child elements
// becomes a child without a name, of its kind, holding its content. Internal entities
// are expanded up to Qt's limit; external ones are never fetched and read as nothing.
// `error`, when given, gets where and why a document is not well-formed.
struct TXmlError {
    QString message;
    qint64 line = 0;
    qint64 column = 0;
};
// A large document's notes are read on several threads, with the same result.
std::optional<TXmlElement> ParseXml(const QByteArray& data, TXmlError* error = nullptr);
// The same on the calling thread alone.
std::optional<TXmlElement> ParseXmlInOnePiece(const QByteArray& data, TXmlError* error = nullptr);
// Reads as ParseXmlInOnePiece does; when the document is not well-formed, still gives its
// root with every element that ended before the damage (the root and its children stay,
// whatever their state; a grandchild the damage cut short is left out), and `error` says
// where and why. Nothing when even the root's start was not read.
std::optional<TXmlElement> ParseXmlSalvaging(const QByteArray& data, TXmlError* error = nullptr);
namespace XmlTesting {
// How many pieces the last read of the calling thread used (tests); one a thread, as
// documents are read on several at once.
extern thread_local int LastPieces;
} // namespace XmlTesting

// The document as written to disk: an XML declaration naming UTF-8, every element,
// comment and instruction on a line of its own indented two spaces per level, CR LF line
// ends, childless elements in the short form, element text as it stands (only escaped).
// An element whose children include text is written on one line, as it was read, so that
// no blank is added to its text.
QByteArray SerializeXml(const TXmlElement& root);

// What a stored document must hold; each reader raises TacklyError naming what lacks.
// The value of the attribute `name`; a null `element` (one that is not there) lacks it too.
QString RequiredAttribute(const TXmlElement* element, const QString& name);
inline QString RequiredAttribute(const TXmlElement& element, const QString& name) {
    return RequiredAttribute(&element, name);
}
QString RequiredAttribute(const QDomElement& element, const QString& name);
// The attribute as a whole number, blanks around it allowed: 32 bits (RequiredInt) or 64.
int RequiredInt(const TXmlElement& element, const QString& name);
int RequiredInt(const QDomElement& element, const QString& name);
qint64 RequiredInteger(const TXmlElement& element, const QString& name);
// The first child element of that name.
const TXmlElement& RequiredChild(const TXmlElement& element, const QString& name);

// The same for a package's description, whose errors name the description (`document`,
// such as "skin.xml") and the element.
QDomElement RequiredChild(const QDomElement& parent, const QString& name, const QString& document);
qint32 RequiredIntAttribute(const QDomElement& element, const QString& name, const QString& document);

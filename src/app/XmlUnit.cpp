// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/XmlUnit.h"

// Builds a tree of elements in memory and turns it into UTF-8 XML bytes. Attributes sit in a list
// searched from the front, so their order is the order of first setting. SerializeXml walks the
// tree through the recursive write, which passes attribute values and text through escape. That in
// turn asks IsXmlChar what may be kept, and IsXmlText tells a caller beforehand whether anything
// would be dropped.
void TXmlElement::setAttribute(const QString& attrName, const QString& value) {
    for (auto& a : attributes) {
        if (a.first == attrName) {
            a.second = value;
            return;
        }
    }
    attributes.append({attrName, value});
}

QString TXmlElement::attribute(const QString& attrName) const {
    for (const auto& a : attributes)
        if (a.first == attrName)
            return a.second;
    // A missing attribute looks like an empty one here; hasAttribute tells them apart.
    return QString();
}

bool TXmlElement::hasAttribute(const QString& attrName) const {
    for (const auto& a : attributes)
        if (a.first == attrName)
            return true;
    return false;
}

TXmlElement& TXmlElement::appendChild(const QString& childName) {
    children.append(std::make_shared<TXmlElement>(childName));
    // The list holds pointers, so this reference stays good when more children are appended.
    // Copying an element copies the pointers: both copies share their children.
    return *children.last();
}

// i must lie within value.
bool IsXmlChar(QStringView value, qsizetype i) {
    const QChar c = value.at(i);
    const char16_t u = c.unicode();
    if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF)
        return false;
    // A character beyond U+FFFF takes two units, each tested alone: for D83D DE00 the first looks
    // ahead and the second looks back, and both pass. D83D at the end of the string fails.
    if (c.isHighSurrogate())
        return i + 1 < value.size() && value.at(i + 1).isLowSurrogate();
    if (c.isLowSurrogate())
        return i > 0 && value.at(i - 1).isHighSurrogate();
    return true;
}

bool IsXmlText(QStringView value) {
    for (qsizetype i = 0; i < value.size(); ++i)
        if (!IsXmlChar(value, i))
            return false;
    return true;
}

namespace {

// Characters that XML 1.0 cannot carry at all are dropped; CR, LF and TAB become
// character references where a parser would otherwise normalise them away.
void escape(QString& out, const QString& value, bool inAttribute) {
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        const char16_t u = c.unicode();
        switch (u) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += inAttribute ? QLatin1String("&quot;") : QLatin1String("\"");
            break;
        case '\r':
            out += QLatin1String("&#13;");
            break;
        case '\n':
            // A parser turns a raw line feed in an attribute into a space, so "a", LF, "b" is
            // written as a&#10;b there. In element text it survives as it is.
            out += inAttribute ? QLatin1String("&#10;") : QLatin1String("\n");
            break;
        case '\t':
            out += inAttribute ? QLatin1String("&#9;") : QLatin1String("\t");
            break;
        default:
            if (IsXmlChar(value, i))
                out += c;
        }
    }
}

void write(QString& out, const TXmlElement& e, int level) {
    out += QString(level * 2, QLatin1Char(' '));
    // Names are not escaped, so they must be valid XML names already.
    out += QLatin1Char('<') + e.name;
    for (const auto& a : e.attributes) {
        out += QLatin1Char(' ') + a.first + QLatin1String("=\"");
        escape(out, a.second, true);
        out += QLatin1Char('"');
    }
    // Children come first: text set on an element that also has children is not written.
    if (!e.children.isEmpty()) {
        out += QLatin1String(">\r\n");
        for (const auto& child : e.children)
            write(out, *child, level + 1);
        out += QString(level * 2, QLatin1Char(' ')) + QLatin1String("</") + e.name + QLatin1String(">\r\n");
    } else if (!e.text.isEmpty()) {
        // No line break or indent goes inside the tags, since it would be read back as part of the
        // text.
        out += QLatin1Char('>');
        escape(out, e.text, false);
        out += QLatin1String("</") + e.name + QLatin1String(">\r\n");
    } else {
        out += QLatin1String("/>\r\n");
    }
}

} // namespace

QByteArray SerializeXml(const TXmlElement& root) {
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
    write(out, root, 0);
    return out.toUtf8();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/XmlUnit.h"

#include "common/Errors.h"

#include <QDomElement>
#include <QStringList>
#include <QThread>
#include <QXmlStreamReader>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <functional>

#include <vector>

// Turns XML bytes into a tree of ordered elements and back, and gives readers checked access to
// what a tree must hold. Reading goes through parseSerial, which turns stream tokens into nodes
// with a stack of open elements. ParseXml first tries to cut a large document's Notes with
// splitNotes, parses the pieces in parallel and splices them into the tree of the remainder; if
// that fails it reads in one piece. Writing walks the tree into one string, with escape filtering
// the characters. Nodes are held by shared pointers, so copied child lists share them until
// DeepCopy separates them.
void TXmlElement::setAttribute(const QString& attrName, const QString& value) {
    for (auto& a : attributes) {
        if (a.first == attrName) {
            a.second = value;
            return;
        }
    }
    attributes.append({attrName, value});
}

// The pointer leads into the attribute list, so it holds only until that list next changes: an
// append may move the values.
const QString* TXmlElement::findAttribute(const QString& attrName) const {
    for (const auto& a : attributes)
        if (a.first == attrName)
            return &a.second;
    return nullptr;
}

// A missing attribute and an empty one both read as an empty string here; hasAttribute or
// findAttribute tells them apart.
QString TXmlElement::attribute(const QString& attrName) const {
    const QString* value = findAttribute(attrName);
    return value ? *value : QString();
}

bool TXmlElement::hasAttribute(const QString& attrName) const {
    return findAttribute(attrName) != nullptr;
}

// The reference stays good while more children are added, because the list holds shared pointers
// and growing it moves those, not the elements. parseSerial relies on this for its stack.
TXmlElement& TXmlElement::appendChild(const QString& childName) {
    children.append(std::make_shared<TXmlElement>(childName));
    return *children.last();
}

// With Notes as the one known child name, the children Notes, a comment, Notes, X leave the
// comment, the second Notes and X as unknown. The nodes are shared with `element`, not copied.
TXmlUnknown UnknownParts(const TXmlElement* element, std::initializer_list<QLatin1String> knownAttributes,
                         std::initializer_list<QLatin1String> knownChildren) {
    TXmlUnknown unknown;
    if (!element)
        return unknown;
    const auto known = [](std::initializer_list<QLatin1String> names, const QString& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    for (const auto& a : element->attributes)
        if (!known(knownAttributes, a.first))
            unknown.attributes.append(a);
    QStringList read; // the known names whose first element has been met
    for (const auto& child : element->children) {
        if (child->kind == TXmlNodeKind::Text)
            continue;
        // Only the first element of a known name counts as read, the same one that firstChild
        // gives a reader; a repeat goes to the unknown children so that it is not lost.
        if (child->isElement() && known(knownChildren, child->name) && !read.contains(child->name)) {
            read.append(child->name);
            continue;
        }
        unknown.children.append(child);
    }
    return unknown;
}

void AppendUnknown(TXmlElement& element, const TXmlUnknown& unknown) {
    for (const auto& a : unknown.attributes)
        if (!element.hasAttribute(a.first))
            element.attributes.append(a);
    // Children are added without looking for namesakes: a repeated element is a legitimate unknown
    // part. They go last, so firstChild still finds what the writer put there before.
    element.children.append(unknown.children);
}

// `i` must lie inside `value`. For a pair such as D83D DE00 the first half looks ahead and the
// second looks back, so both pass, while either half alone fails, also at the ends of the string.
bool IsXmlChar(QStringView value, qsizetype i) {
    const QChar c = value.at(i);
    const char16_t u = c.unicode();
    if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF)
        return false;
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

// Kinds are not checked: text, comments and instructions carry an empty name, so a search for a
// real name passes them by.
const TXmlElement* TXmlElement::firstChild(const QString& childName) const {
    for (const auto& c : children)
        if (c->name == childName)
            return c.get();
    return nullptr;
}

namespace {

// Fills the first child of the root named Notes, whose content was read elsewhere; called
// when that element, read empty, ends.
using TSpliceFunction = std::function<void(TXmlElement& notes)>;

// The names a document repeats for every note, each held once.
class TNames {
public:
    // Gives back a copy of the stored string, and QString copies share their characters, so a name
    // repeated a thousand times is allocated once. The search compares views and allocates
    // nothing.
    QString operator()(QStringView name) {
        for (const QString& known : m_known)
            if (known == name)
                return known;
        // The limit keeps the linear search short when a document has very many different names;
        // names beyond the first 64 still work but get a string of their own.
        if (m_known.size() >= 64)
            return name.toString();
        return m_known.emplace_back(name.toString());
    }

private:
    std::vector<QString> m_known;
};

// With `salvage`, a document that is not well-formed still gives its root, holding what
// was complete before the damage.
std::optional<TXmlElement> parseSerial(const QByteArray& data, TXmlError* error, TSpliceFunction splice = {},
                                       bool salvage = false) {
    TNames names;
    QXmlStreamReader reader(data);
    // Prefixes stay part of the names, and an undeclared prefix is no error. The cut-out pieces
    // need this too, since they lack the declarations made on outer elements.
    reader.setNamespaceProcessing(false);
    // An element between its start and end tags. The pointers remain good because the root stays
    // in its optional and the others sit behind shared pointers.
    struct Open {
        TXmlElement* element;
        bool hasChildren = false;
    };
    std::optional<TXmlElement> root;
    std::vector<Open> open;
    // Before an element's first child of any kind, the text it holds so far becomes a text
    // node of its own, unless blank.
    auto beginChildren = [](Open& parent) {
        if (parent.hasChildren)
            return;
        parent.hasChildren = true;
        if (parent.element->text.trimmed().isEmpty()) {
            parent.element->text.clear();
        } else {
            auto node = std::make_shared<TXmlElement>();
            node->kind = TXmlNodeKind::Text;
            node->text = parent.element->text;
            parent.element->children.append(std::move(node));
        }
    };
    // A node that is neither an element nor blank text between elements.
    auto otherNode = [&open, &beginChildren](TXmlNodeKind kind, const QString& content) {
        // Comments and instructions outside the root have no parent to hold them and are dropped.
        if (open.empty())
            return;
        Open& parent = open.back();
        beginChildren(parent);
        auto& children = parent.element->children;
        if (kind == TXmlNodeKind::Text && !children.isEmpty() && children.last()->kind == kind) {
            children.last()->text += content; // CDATA and plain text that follow each other
            return;
        }
        auto node = std::make_shared<TXmlElement>();
        node->kind = kind;
        node->text = content;
        children.append(std::move(node));
    };
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            TXmlElement* e = nullptr;
            if (open.empty()) {
                root.emplace(names(reader.qualifiedName()));
                e = &*root;
            } else {
                Open& parent = open.back();
                // Must come before appendChild, so that the text node for what was read earlier
                // stands ahead of the new element.
                beginChildren(parent);
                e = &parent.element->appendChild(names(reader.qualifiedName()));
            }
            const QXmlStreamAttributes attributes = reader.attributes();
            e->attributes.reserve(attributes.size());
            for (const QXmlStreamAttribute& a : attributes)
                e->attributes.append({names(a.qualifiedName()), a.value().toString()});
            open.push_back({e});
            break;
        }
        case QXmlStreamReader::EndElement: {
            TXmlElement* done = open.back().element;
            // Two open elements mean that the one now ending is a direct child of the root.
            // Splicing has to happen before its text is passed to the root below, or the root's
            // text would lack that of the notes.
            if (splice && open.size() == 2 && done->name == QLatin1String("Notes")) {
                splice(*done);
                // Cleared after the first match, so a second Notes under the root keeps its own
                // content.
                splice = nullptr;
            }
            open.pop_back();
            // Passing the text up at each end tag gives every ancestor the text of its descendants
            // in document order.
            if (!open.empty())
                open.back().element->text += done->text;
            break;
        }
        case QXmlStreamReader::Characters:
            if (open.empty())
                break;
            // Once an element has children, blanks are skipped, while other text is stored twice:
            // as a node, for its place among the children, and in the element's own text. Before
            // the first child it goes to the text alone, and beginChildren sorts it out later.
            if (open.back().hasChildren) {
                if (reader.isWhitespace())
                    break;
                otherNode(TXmlNodeKind::Text, reader.text().toString());
            }
            open.back().element->text += reader.text();
            break;
        case QXmlStreamReader::Comment:
            otherNode(TXmlNodeKind::Comment, reader.text().toString());
            break;
        case QXmlStreamReader::ProcessingInstruction: {
            QString content = reader.processingInstructionTarget().toString();
            if (const QStringView piData = reader.processingInstructionData(); !piData.isEmpty())
                content += QLatin1Char(' ') + piData.toString();
            otherNode(TXmlNodeKind::Instruction, content);
            break;
        }
        default:
            break;
        }
    }
    if (reader.hasError() && salvage && root) {
        // What the damage cut short: the open child of an element below the root, whole
        // only up to somewhere inside it.
        if (open.size() >= 3) {
            auto& siblings = open[1].element->children;
            if (!siblings.isEmpty() && siblings.last().get() == open[2].element)
                siblings.removeLast();
        }
        if (error)
            *error = {reader.errorString(), reader.lineNumber(), reader.columnNumber()};
        return root;
    }
    // Without salvage an error discards even a finished root, for instance when stray content
    // follows the root's end tag.
    if (reader.hasError() || !root) {
        if (error)
            *error = {reader.hasError() ? reader.errorString()
                                        : QStringLiteral("The document has no element"),
                      reader.lineNumber(), reader.columnNumber()};
        return std::nullopt;
    }
    return root;
}

// Where the content of the root's first Notes element lies, cut into pieces that each
// begin at a child element: found only in a plain UTF-8 document without a document type
// whose Notes holds elements with nothing but blanks between them. Anything else is read
// in one piece.
struct TNotesSplit {
    qsizetype innerBegin = 0, innerEnd = 0;
    std::vector<qsizetype> cuts; // piece k runs from cuts[k] to cuts[k + 1] (or innerEnd)
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A byte scan that tracks only depth: 1 inside the root, 2 directly inside Notes. It does not
// check that the XML is well-formed; that is left to parseSerial, which reads every part
// afterwards. An empty result means the document is to be read in one piece.
std::optional<TNotesSplit> splitNotes(const QByteArray& data, qsizetype pieceSize) {
    const char* d = data.constData();
    const qsizetype n = data.size();
    qsizetype i = 0;
    // The byte order mark is stepped over here but remains in the data, so the reader of the
    // remainder still sees it.
    if (n >= 3 && uchar(d[0]) == 0xEF && uchar(d[1]) == 0xBB && uchar(d[2]) == 0xBF)
        i = 3;
    auto startsAt = [&](qsizetype at, const char* what) {
        return QByteArrayView(d + at, n - at).startsWith(what);
    };
    if (startsAt(i, "<?xml")) {
        const qsizetype end = data.indexOf("?>", i);
        if (end < 0)
            return std::nullopt;
        const QByteArray declaration = data.mid(i, end - i);
        // Pieces carry no declaration of their own and are therefore read as XML 1.0 in UTF-8; a
        // document that declares something else cannot be cut.
        if (!declaration.contains("version=\"1.0\"") && !declaration.contains("version='1.0'"))
            return std::nullopt;
        const qsizetype at = declaration.indexOf("encoding");
        if (at >= 0) {
            // Skips the 8 letters of "encoding", then the equals sign, then the quote: from
            // ="utf-8" the five characters utf-8 remain, compared in upper case.
            const QByteArray rest = declaration.mid(at + 8).trimmed();
            if (!rest.startsWith('=') || rest.mid(1).trimmed().mid(1, 5).toUpper() != "UTF-8")
                return std::nullopt;
        }
        i = end + 2;
    }
    TNotesSplit split;
    int depth = 0;
    bool inNotes = false, notesSeen = false;
    qsizetype lastCut = -1;
    while (i < n) {
        const char c = d[i];
        if (c != '<') {
            // Pieces start at the first child element, so text ahead of it would end up in no
            // piece. The same holds for the comments, CDATA and instructions turned away below.
            if (inNotes && depth == 2 && !isBlank(c))
                return std::nullopt;
            ++i;
            continue;
        }
        const bool direct = inNotes && depth == 2;
        // Their content may hold '<' or '>' that is not markup, so they are jumped over as a
        // whole. This has to precede the test for "<!", which they would match as well.
        if (startsAt(i, "<!--") || startsAt(i, "<![CDATA[") || startsAt(i, "<?")) {
            if (direct)
                return std::nullopt;
            const char* close = d[i + 1] == '?' ? "?>" : (d[i + 2] == '-' ? "-->" : "]]>");
            const qsizetype end = data.indexOf(close, i + 2);
            if (end < 0)
                return std::nullopt;
            i = end + qsizetype(qstrlen(close));
            continue;
        }
        if (i + 1 < n && d[i + 1] == '!')
            return std::nullopt; // a document type: its entities are the serial reader's
        if (i + 1 < n && d[i + 1] == '/') {
            const qsizetype end = data.indexOf('>', i);
            if (end < 0)
                return std::nullopt;
            // In <r><Notes><n></n></Notes></r> the depth is 3 inside n, 2 after </n> and 1 at
            // </Notes>, which ends the range. Notes without a child element has no cuts and is not
            // split.
            --depth;
            if (inNotes && depth == 1) {
                split.innerEnd = i;
                return split.cuts.empty() ? std::nullopt : std::optional(split);
            }
            i = end + 1;
            continue;
        }
        // A start tag: to its '>', past quoted values.
        qsizetype j = i + 1;
        const qsizetype nameStart = j;
        while (j < n && !isBlank(d[j]) && d[j] != '/' && d[j] != '>')
            ++j;
        const QByteArrayView name(d + nameStart, j - nameStart);
        char quote = 0;
        // A '>' within quotes does not end the tag, as in <n a="x>y">, and a quote of the other
        // kind inside a value is plain text.
        for (; j < n; ++j) {
            if (quote) {
                if (d[j] == quote)
                    quote = 0;
            } else if (d[j] == '"' || d[j] == '\'') {
                quote = d[j];
            } else if (d[j] == '>') {
                break;
            }
        }
        if (j >= n)
            return std::nullopt;
        const bool empty = d[j - 1] == '/';
        // The first child opens a piece, and later ones do so once the current piece is long
        // enough. With a pieceSize of 262144 and children at 100, 200000 and 300000, the cuts are
        // 100 and 300000. A child is not divided, so a piece can be longer.
        if (direct && (lastCut < 0 || i - lastCut >= pieceSize)) {
            split.cuts.push_back(i);
            lastCut = i;
        }
        // Must pick the same element as the splice in parseSerial: the first Notes directly under
        // the root. Its own tag is not `direct`, as that was worked out before inNotes is set.
        if (!notesSeen && depth == 1 && name == "Notes") {
            notesSeen = true;
            if (empty)
                return std::nullopt;
            inNotes = true;
            split.innerBegin = j + 1;
        }
        if (!empty)
            ++depth;
        i = j + 1;
    }
    return std::nullopt;
}

// Documents smaller than this are read in one piece: the threads would cost more.
constexpr qsizetype MinPieceSize = 256 * 1024;

} // namespace

std::optional<TXmlElement> ParseXmlInOnePiece(const QByteArray& data, TXmlError* error) {
    XmlTesting::LastPieces = 1;
    return parseSerial(data, error);
}

std::optional<TXmlElement> ParseXmlSalvaging(const QByteArray& data, TXmlError* error) {
    return parseSerial(data, error, {}, true);
}

thread_local int XmlTesting::LastPieces = 0;

std::optional<TXmlElement> ParseXml(const QByteArray& data, TXmlError* error) {
    // The notes of a large document are read on several threads, each piece a document of
    // its own; any doubt (an error in a piece included) and the whole is read in one piece,
    // so that the result and the error are always those of the one-piece reader.
    const int threads = std::min(QThread::idealThreadCount(), 8);
    if (threads > 1 && data.size() >= 2 * MinPieceSize) {
        // Two pieces a thread, so that a thread slowed by other work holds up less.
        const qsizetype pieceSize = std::max(MinPieceSize, data.size() / (2 * threads) + 1);
        if (const std::optional<TNotesSplit> split = splitNotes(data, pieceSize)) {
            std::vector<qsizetype> bounds = split->cuts;
            // The end of the last piece, so that piece k runs from bounds[k] to bounds[k + 1]
            // without a special case.
            bounds.push_back(split->innerEnd);
            std::vector<std::optional<TXmlElement>> pieces(split->cuts.size());
            QList<int> indexes;
            for (int k = 0; k < int(pieces.size()); ++k)
                indexes.append(k);
            // Each call writes only its own slot of a vector that is not resized, so no lock is
            // needed. The call blocks until the pieces are done, which keeps the captured
            // references alive.
            QtConcurrent::blockingMap(indexes, [&](int k) {
                // A document needs a single root, so the piece gets a throwaway element p, whose
                // children and text are taken over and which is then dropped.
                QByteArray piece = QByteArrayLiteral("<p>");
                piece += QByteArrayView(data.constData() + bounds[k], bounds[k + 1] - bounds[k]);
                piece += QByteArrayLiteral("</p>");
                pieces[k] = parseSerial(piece, nullptr);
            });
            const bool whole =
                std::all_of(pieces.begin(), pieces.end(), [](const auto& p) { return p.has_value(); });
            if (whole) {
                // What remains is the document with an empty Notes: everything up to the end of
                // its start tag, then everything from its end tag on.
                QByteArray rest = data.left(split->innerBegin);
                rest += QByteArrayView(data.constData() + split->innerEnd, data.size() - split->innerEnd);
                // No error is collected here, because positions in the shortened document would
                // not match the original; a failure leads to the one-piece read, which reports the
                // right ones.
                std::optional<TXmlElement> root = parseSerial(rest, nullptr, [&pieces](TXmlElement& notes) {
                    for (auto& piece : pieces) {
                        // Joining in index order restores document order, whichever thread
                        // finished first. The text is joined too, since Notes must hold that of
                        // its descendants.
                        notes.children.append(piece->children);
                        notes.text += piece->text;
                    }
                });
                if (root) {
                    XmlTesting::LastPieces = int(pieces.size());
                    return root;
                }
            }
        }
    }
    return ParseXmlInOnePiece(data, error);
}

namespace {

// Characters that XML 1.0 cannot carry at all are dropped; CR, LF and TAB become
// character references where a parser would otherwise normalise them away.
void escape(QString& out, const QString& value, bool inAttribute) {
    const QChar* data = value.constData();
    const qsizetype n = value.size();
    // Runs that need nothing are copied whole: most text and every number is one run.
    qsizetype run = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = data[i].unicode();
        // The quick test also stops at characters from 0xD800 up, which include valid ones; the
        // default case below sorts them out.
        if (u >= 0x20 && u < 0xD800 && u != '&' && u != '<' && u != '>' && u != '"')
            continue;
        // Copies the run before this character and starts the next one after it: "a&b" gives "a",
        // then "&amp;", and the "b" is added after the loop.
        out.append(data + run, i - run);
        run = i + 1;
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
        // Escaped in element text too, because a parser turns a bare CR or CR LF into LF. LF and
        // TAB survive in text and need a reference only in attributes, where they would become
        // blanks.
        case '\r':
            out += QLatin1String("&#13;");
            break;
        case '\n':
            out += inAttribute ? QLatin1String("&#10;") : QLatin1String("\n");
            break;
        case '\t':
            out += inAttribute ? QLatin1String("&#9;") : QLatin1String("\t");
            break;
        default:
            // The halves of a surrogate pair arrive one at a time and are judged with their
            // neighbour, so a whole pair is written and a lone half is dropped.
            if (IsXmlChar(value, i))
                out += data[i];
        }
    }
    out.append(data + run, n - run);
}

// Up to level 32 the blanks come from the shared string of 64; deeper levels build one of their
// own.
void indent(QString& out, int level) {
    static const QString spaces(64, QLatin1Char(' '));
    const qsizetype n = qsizetype(level) * 2;
    if (n <= spaces.size())
        out.append(spaces.constData(), n);
    else
        out += QString(n, QLatin1Char(' '));
}

// Leaves the tag open: the caller adds ">" or "/>" depending on the content.
void startTag(QString& out, const TXmlElement& e) {
    out += QLatin1Char('<');
    out += e.name;
    for (const auto& a : e.attributes) {
        out += QLatin1Char(' ');
        out += a.first;
        out += QLatin1String("=\"");
        escape(out, a.second, true);
        out += QLatin1Char('"');
    }
}

bool isMixed(const TXmlElement& e) {
    return std::any_of(e.children.begin(), e.children.end(),
                       [](const auto& c) { return c->kind == TXmlNodeKind::Text && !c->text.isEmpty(); });
}

// A node with nothing added around or inside it.
void writeInline(QString& out, const TXmlElement& e) {
    switch (e.kind) {
    case TXmlNodeKind::Text:
        escape(out, e.text, false);
        return;
    case TXmlNodeKind::Comment:
        out += QLatin1String("<!--") + e.text + QLatin1String("-->");
        return;
    case TXmlNodeKind::Instruction:
        out += QLatin1String("<?") + e.text + QLatin1String("?>");
        return;
    case TXmlNodeKind::Element:
        break;
    }
    startTag(out, e);
    if (e.children.isEmpty() && e.text.isEmpty()) {
        out += QLatin1String("/>");
        return;
    }
    out += QLatin1Char('>');
    // With children present the element's own text is not written: after a read it repeats the
    // text of the nodes below, which would then appear twice.
    if (e.children.isEmpty())
        escape(out, e.text, false);
    for (const auto& child : e.children)
        writeInline(out, *child);
    out += QLatin1String("</") + e.name + QLatin1Char('>');
}

void write(QString& out, const TXmlElement& e, int level) {
    // An empty text node gets no line at all, in keeping with isMixed, which does not count it as
    // text.
    if (e.kind == TXmlNodeKind::Text && e.text.isEmpty())
        return;
    indent(out, level);
    // The line break comes after the whole element, so mixed content gains no blanks. Elsewhere
    // the added indentation is harmless, as parseSerial drops blanks between elements.
    if (!e.isElement() || isMixed(e)) {
        writeInline(out, e);
        out += QLatin1String("\r\n");
        return;
    }
    startTag(out, e);
    if (!e.children.isEmpty()) {
        out += QLatin1String(">\r\n");
        for (const auto& child : e.children)
            write(out, *child, level + 1);
        indent(out, level);
        out += QLatin1String("</");
        out += e.name;
        out += QLatin1String(">\r\n");
    } else if (!e.text.isEmpty()) {
        out += QLatin1Char('>');
        escape(out, e.text, false);
        out += QLatin1String("</");
        out += e.name;
        out += QLatin1String(">\r\n");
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

namespace {

// Serves a missing attribute and a missing child alike; callers use their value right after the
// check, relying on this not returning.
[[noreturn]] void lacking(const QString& name) {
    raiseError(QStringLiteral("Could not convert variant of type (Null) into type (%1)").arg(name));
}

// `text` as a number of type T, blanks around it allowed; nothing when it is none.
template <typename T> std::optional<T> wholeNumber(const QString& text) {
    // The documents write plain digits: those too few to overflow are read here at once.
    constexpr qsizetype SafeDigits = sizeof(T) > 4 ? 18 : 9;
    const qsizetype n = text.size();
    const bool negative = n > 0 && text[0] == u'-';
    const qsizetype first = n > 0 && (negative || text[0] == u'+') ? 1 : 0;
    if (n > first && n - first <= SafeDigits) {
        T v = 0;
        qsizetype i = first;
        for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i)
            v = v * 10 + T(text[i].unicode() - u'0');
        // "-7" ends here as -7. " 42" stops at the blank and goes on to the slower conversion,
        // which trims it; "2147483648" has too many digits for 32 bits, goes there directly and
        // gives nothing.
        if (i == n)
            return negative ? -v : v;
    }
    bool ok = false;
    const QString trimmed = text.trimmed();
    T v;
    if constexpr (sizeof(T) > 4)
        v = trimmed.toLongLong(&ok);
    else
        v = trimmed.toInt(&ok);
    return ok ? std::optional<T>(v) : std::nullopt;
}

// The element type is a parameter so that one body serves both TXmlElement and QDomElement through
// the overloads of RequiredAttribute.
template <typename T, typename E> T requiredNumber(const E& element, const QString& name) {
    const QString text = RequiredAttribute(element, name);
    const std::optional<T> v = wholeNumber<T>(text);
    if (!v)
        raiseError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return *v;
}

} // namespace

QString RequiredAttribute(const TXmlElement* element, const QString& name) {
    const QString* value = element ? element->findAttribute(name) : nullptr;
    if (!value)
        lacking(name);
    return *value;
}

QString RequiredAttribute(const QDomElement& element, const QString& name) {
    // Asked beforehand because QDomElement::attribute gives an empty string for a missing
    // attribute; one that is present but empty is returned as it is.
    if (element.isNull() || !element.hasAttribute(name))
        lacking(name);
    return element.attribute(name);
}

int RequiredInt(const TXmlElement& element, const QString& name) {
    return requiredNumber<int>(element, name);
}

int RequiredInt(const QDomElement& element, const QString& name) {
    return requiredNumber<int>(element, name);
}

qint64 RequiredInteger(const TXmlElement& element, const QString& name) {
    return requiredNumber<qint64>(element, name);
}

// The reference points to a node owned by `element`, so it must not outlive that tree.
const TXmlElement& RequiredChild(const TXmlElement& element, const QString& name) {
    const TXmlElement* child = element.firstChild(name);
    if (!child)
        lacking(name);
    return *child;
}

QDomElement RequiredChild(const QDomElement& parent, const QString& name, const QString& document) {
    const QDomElement e = parent.firstChildElement(name);
    if (e.isNull())
        raiseError(QStringLiteral("%1 has no <%2> element").arg(document, name));
    return e;
}

qint32 RequiredIntAttribute(const QDomElement& element, const QString& name, const QString& document) {
    if (!element.hasAttribute(name))
        raiseError(QStringLiteral("%1: <%2> lacks the attribute %3").arg(document, element.tagName(), name));
    const QString text = element.attribute(name);
    const std::optional<qint32> v = wholeNumber<qint32>(text);
    if (!v)
        raiseError(QStringLiteral("%1: %2 of <%3> is not a number: '%4'")
                       .arg(document, name, element.tagName(), text));
    return *v;
}

// Recurses through the children, since copying their list would copy just the pointers. The kind
// is set separately because the constructor makes an element.
std::shared_ptr<TXmlElement> DeepCopy(const TXmlElement& element) {
    auto copy = std::make_shared<TXmlElement>(element.name);
    copy->kind = element.kind;
    copy->attributes = element.attributes;
    copy->text = element.text;
    for (const auto& c : element.children)
        copy->children.append(DeepCopy(*c));
    return copy;
}

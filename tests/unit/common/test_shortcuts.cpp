// SPDX-License-Identifier: GPL-3.0-or-later
// Global shortcuts as text and as attributes of the settings document.
#include "TestSupport.h"

#include "common/GlobalsUnit.h"
#include "common/SettingsUnit.h"
#include "common/Shortcuts.h"
#include "common/XmlUnit.h"

#include <QtTest>

using TKeys = std::optional<QKeyCombination>;
// Qt Test carries column values in a QVariant, so the optional combination has to be a known
// meta-type before addColumn and QFETCH can use it. Both must name the same type, since QFETCH
// checks it when the test runs.
Q_DECLARE_METATYPE(TKeys)

namespace {
QKeyCombination keys(Qt::KeyboardModifiers m, Qt::Key k) {
    return QKeyCombination(m, k);
}
} // namespace

// Checks two round trips: text to key combination and back, and settings document to
// GlobalShortcuts and back to a document. Qt Test calls init and cleanup around every data row, so
// each row starts with its own TestEnv.
class TestShortcuts : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;

private slots:
    void init() { env = std::make_unique<TestEnv>(); }
    // GlobalShortcuts outlives a row, so it is put back to its defaults here. Otherwise a row that
    // loads F8 could leave it behind for a later row that expects Super+Alt+N.
    void cleanup() {
        GlobalShortcuts = TGlobalShortcuts();
        env.reset();
    }

    // The expected column has three kinds of value: a combination, NoShortcut for text that
    // deliberately means none, and an empty optional for text that is refused. The written column
    // is the normal form and counts only when parsing succeeds.
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TKeys>("expected");
        QTest::addColumn<QString>("written");
        const auto superAlt = Qt::MetaModifier | Qt::AltModifier;
        QTest::newRow("default") << "Super+Alt+N" << TKeys(keys(superAlt, Qt::Key_N)) << "Super+Alt+N";
        QTest::newRow("any order, any case, spaces")
            << " alt + super + n " << TKeys(keys(superAlt, Qt::Key_N)) << "Super+Alt+N";
        QTest::newRow("Meta and Win are Super")
            << "Meta+Alt+H" << TKeys(keys(superAlt, Qt::Key_H)) << "Super+Alt+H";
        QTest::newRow("Win") << "Win+L" << TKeys(keys(Qt::MetaModifier, Qt::Key_L)) << "Super+L";
        QTest::newRow("Control") << "Control+Shift+F12"
                                 << TKeys(keys(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_F12))
                                 << "Ctrl+Shift+F12";
        QTest::newRow("a function key alone") << "F9" << TKeys(keys(Qt::NoModifier, Qt::Key_F9)) << "F9";
        QTest::newRow("a digit") << "Ctrl+Alt+5"
                                 << TKeys(keys(Qt::ControlModifier | Qt::AltModifier, Qt::Key_5))
                                 << "Ctrl+Alt+5";
        // The first plus separates and the second is the key itself. "Super+" further down is
        // refused because its only plus is a separator with no key after it.
        QTest::newRow("the plus key")
            << "Ctrl++" << TKeys(keys(Qt::ControlModifier, Qt::Key_Plus)) << "Ctrl++";
        QTest::newRow("space") << "Super+Space" << TKeys(keys(Qt::MetaModifier, Qt::Key_Space))
                               << "Super+Space";
        // Empty text is a successful parse, so the optional holds NoShortcut. This is what lets a
        // cleared shortcut be told apart from an unreadable one.
        QTest::newRow("empty: none") << "" << TKeys(NoShortcut) << "";
        QTest::newRow("a letter alone would take typing") << "N" << TKeys() << "";
        QTest::newRow("Shift does not make it a shortcut") << "Shift+N" << TKeys() << "";
        QTest::newRow("only modifiers") << "Super+Alt" << TKeys() << "";
        QTest::newRow("a modifier twice") << "Alt+Alt+N" << TKeys() << "";
        QTest::newRow("unknown modifier") << "Hyper+N" << TKeys() << "";
        QTest::newRow("unknown key") << "Super+Banana" << TKeys() << "";
        QTest::newRow("two keys") << "Super+N, Super+M" << TKeys() << "";
        QTest::newRow("a lone plus sign") << "Super+" << TKeys() << "";
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(TKeys, expected);
        QFETCH(QString, written);
        const TKeys got = ParseShortcut(text);
        QCOMPARE(got, expected);
        // For refused text there is nothing to write. For the rest, the normal form must parse to
        // the same combination, so saving and loading again changes nothing.
        if (got) {
            QCOMPARE(ShortcutText(*got), written);
            QCOMPARE(ParseShortcut(ShortcutText(*got)), got);
        }
    }

    // The read column lists the shortcuts in the order of TShortcutAction, and written lists the
    // attributes in the order the document must have them.
    void attributes_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QString>("written");
        QTest::newRow("absent: the defaults, and none written")
            << R"(<Settings autoUpdate="TRUE" language="x"/>)"
            << QStringList{"Super+Alt+N", "Super+Alt+H", "Super+Alt+L"}
            << R"(autoUpdate="TRUE" language="x")";
        // A missing attribute means the default, but an empty one means no shortcut. It must be
        // written again as empty, or the default would return at the next load.
        QTest::newRow("empty: cleared, and kept so")
            << R"(<Settings autoUpdate="TRUE" language="x" shortcutToggleNotes=""/>)"
            << QStringList{"Super+Alt+N", "", "Super+Alt+L"}
            << R"(autoUpdate="TRUE" language="x" shortcutToggleNotes="")";
        // The attributes are given in reverse order and in lower case. They come back in the fixed
        // order and in normal form, so "ctrl+alt+l" becomes "Ctrl+Alt+L".
        QTest::newRow("chosen ones")
            << R"(<Settings shortcutNotesList="ctrl+alt+l" shortcutNewNote="F8"/>)"
            << QStringList{"F8", "Super+Alt+H", "Ctrl+Alt+L"}
            << R"(autoUpdate="TRUE" language="x" shortcutNewNote="F8" shortcutNotesList="Ctrl+Alt+L")";
        QTest::newRow("after the known ones, before what a newer version wrote")
            << R"(<Settings futureThing="1" shortcutNewNote="F8"/>)"
            << QStringList{"F8", "Super+Alt+H", "Super+Alt+L"}
            << R"(autoUpdate="TRUE" language="x" shortcutNewNote="F8" futureThing="1")";
        // The value in use and the text in the file differ here: Super+Alt+N is active while
        // "Super+Banana" is still written back.
        QTest::newRow("unreadable: the default, and the text kept in the file")
            << R"(<Settings shortcutNewNote="Super+Banana"/>)"
            << QStringList{"Super+Alt+N", "Super+Alt+H", "Super+Alt+L"}
            << R"(autoUpdate="TRUE" language="x" shortcutNewNote="Super+Banana")";
    }
    void attributes() {
        QFETCH(QString, settings);
        QFETCH(QStringList, read);
        QFETCH(QString, written);
        // The warning has to be announced before loading, and the row fails if it does not come.
        // The row is recognised by the start of its tag, so renaming it breaks this check.
        if (QByteArray(QTest::currentDataTag()).startsWith("unreadable"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the shortcut .* cannot be used"));
        const QString document =
            QStringLiteral("<TacklyProperties>%1<Notes/></TacklyProperties>").arg(settings);
        writeFile(SettingsFilePath(), document.toUtf8());
        LoadSettingsDocument(SettingsFilePath(), {});
        QStringList got;
        // The enumerators are reached by casting 0 to ShortcutActionCount - 1, so reordering
        // TShortcutAction also reorders the expected lists.
        for (int i = 0; i < ShortcutActionCount; ++i)
            got << ShortcutText(GlobalShortcuts[TShortcutAction(i)]);
        QCOMPARE(got, read);
        // These two are set after loading so that every row writes the same leading attributes,
        // whatever its own settings said.
        AutoUpdate = true;
        CurrentLanguage = QStringLiteral("x");
        // The built document is parsed again, so the comparison covers attribute names, values and
        // order but not the layout of the XML.
        const QByteArray built = BuildSettingsDocument({});
        const std::optional<TXmlElement> root = ParseXml(built);
        QVERIFY(root);
        const TXmlElement* element = root->firstChild(QStringLiteral("Settings"));
        QVERIFY(element);
        QStringList pairs;
        for (const auto& [name, value] : element->attributes)
            pairs << QStringLiteral("%1=\"%2\"").arg(name, value);
        QCOMPARE(pairs.join(QLatin1Char(' ')), written);
    }
};

QTEST_GUILESS_MAIN(TestShortcuts)
#include "test_shortcuts.moc"

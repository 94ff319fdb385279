// SPDX-License-Identifier: GPL-3.0-or-later
// Finding notes by their text: letter case and accents do not count, every word must occur.
#include "common/TextSearch.h"

#include <QtTest>

// Each row builds a TTextSearch from the search text and asks it about one note text. The rows fix
// how both sides are folded before they are compared and how the search is split into words.
class TestTextSearch : public QObject {
    Q_OBJECT

private slots:
    void matches_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        // A search without words has nothing that could be missing, so it matches. Blanks and tabs
        // alone count as no words too.
        QTest::newRow("empty search shows all") << ""
                                                << "anything" << true;
        QTest::newRow("blank search shows all") << "  \t "
                                                << "anything" << true;
        QTest::newRow("part of a word") << "dent"
                                        << "Call the dentist" << true;
        QTest::newRow("case") << "DENTIST"
                              << "Call the dentist" << true;
        QTest::newRow("case, other way") << "dentist"
                                         << "CALL THE DENTIST" << true;
        QTest::newRow("accent in the text") << "cafe"
                                            << "Café at noon" << true;
        QTest::newRow("accent in the search") << "café"
                                              << "CAFE at noon" << true;
        // Here the accent is a separate character, U+0301, after a plain e. It has to be dropped
        // as well, leaving "dentist".
        QTest::newRow("combining accent") << "dentist"
                                          << "De\u0301ntist" << true;
        // Folding can lengthen the text: the sharp s becomes "ss", so "Hauptstraße" contains
        // "strasse".
        QTest::newRow("German sharp s") << "strasse"
                                        << "Hauptstraße 5" << true;
        QTest::newRow("capital umlaut") << "uber"
                                        << "ÜBER" << true;
        // Words are looked for one by one, so neither their order nor the text between them
        // matters.
        QTest::newRow("several words, any order") << "milk bread"
                                                  << "Buy bread and milk" << true;
        QTest::newRow("several words, one missing") << "milk eggs"
                                                    << "Buy bread and milk" << false;
        QTest::newRow("across a line break") << "milk eggs"
                                             << "milk\neggs" << true;
        QTest::newRow("not there") << "dentist"
                                   << "Buy bread" << false;
        QTest::newRow("empty text") << "a"
                                    << "" << false;
        // U+FB03 is a single character standing for "ffi", so O, U+FB03 and "ce" fold to "office".
        QTest::newRow("a ligature") << "office"
                                    << "O\uFB03ce hours" << true;
    }
    void matches() {
        QFETCH(QString, search);
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(TTextSearch(search).matches(text), expected);
    }
};

QTEST_GUILESS_MAIN(TestTextSearch)
#include "test_text_search.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding notes by their text as one types: letter case and accents do not count, and
// every word of the search must occur somewhere in the text, in any order.

#include <QString>
#include <QStringList>

// The text as the search compares it: accents taken off, case folded.
QString FoldedForSearch(const QString& text);

class TTextSearch {
public:
    explicit TTextSearch(const QString& search = QString());
    // True for every text when the search holds no word.
    bool matches(const QString& text) const;
    // The same for a text already folded (FoldedForSearch), as a list of many texts keeps it.
    bool matchesFolded(const QString& folded) const;
    bool isEmpty() const { return m_words.isEmpty(); }

private:
    QStringList m_words;
};

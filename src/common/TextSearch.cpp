// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/TextSearch.h"

#include <QRegularExpression>

// Reduces text to letters without accents or case and tests whether every word of a search occurs
// in it, also inside longer words. The search is folded once, in the constructor, and a text must
// go through the same folding before matchesFolded sees it. Compatibility decomposition splits "é"
// into "e" and a combining mark, which the loop then drops.
QString FoldedForSearch(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        folded.append(c);
    }
    folded = folded.toCaseFolded();
    // Folding keeps a few letters that people write two ways.
    folded.replace(QChar(0x00DF), QLatin1String("ss"));
    return folded;
}

TTextSearch::TTextSearch(const QString& search) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    m_words = FoldedForSearch(search).split(space, Qt::SkipEmptyParts);
}

bool TTextSearch::matches(const QString& text) const {
    // The empty test comes first, which spares folding the text when there is nothing to find.
    return m_words.isEmpty() || matchesFolded(FoldedForSearch(text));
}

bool TTextSearch::matchesFolded(const QString& folded) const {
    for (const QString& word : m_words)
        if (!folded.contains(word))
            return false;
    return true;
}

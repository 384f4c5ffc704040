#pragma once
// User-perceived characters (extended grapheme clusters) of a text as UTF-16 boundaries, and
// canonical-equivalence keys. Shared by the engine's text operations; pure, any thread.

#include <QList>
#include <QString>
#include <QStringView>

namespace GrammarPolishKit::Clusters {

// Every grapheme boundary of `text` in order, 0 and the text's length included (one entry for an
// empty text). A lone surrogate is a character of its own.
QList<qsizetype> boundaries(const QString& text);

// The key under which canonically equivalent texts are equal (NFC).
QString canonicalKey(QStringView text);

} // namespace GrammarPolishKit::Clusters

#pragma once
// The long field of the grammar polish benchmarks: 5,000 words, a sentence a line.
#include <QString>

namespace bench {

inline QString fiveThousandWords()
{
    // A sentence a line: a window as wide as one endless line is more than the X server gives.
    static const QString sentence = QStringLiteral("the quick brown fox jumps over the lazy dog again.\n");
    QString text;
    for (int words = 0; words < 5000; words += 10)
        text += sentence;
    return text;
}

// Where "quick" of the middle sentence of that text begins.
inline qsizetype middleQuick(const QString& text)
{
    return text.size() / 2 - (text.size() / 2) % 51 + 4;
}

} // namespace bench

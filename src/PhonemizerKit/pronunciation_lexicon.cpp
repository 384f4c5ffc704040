#include "PhonemizerKit/pronunciation_lexicon.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace PhonemizerKit {

std::optional<QStringList> readWordList(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringList words;
    QSet<QString> seen;
    while (!file.atEnd()) {
        const QString word = QString::fromUtf8(file.readLine()).trimmed().toLower();
        if (word.isEmpty() || seen.contains(word))
            continue;
        seen.insert(word);
        words.append(word);
    }
    return words;
}

QByteArray buildPronunciationLexicon(PhonemizerKit& phonemizer, const QStringList& words, Language language)
{
    const QStringList phonemes = phonemizer.phonemizeWords(words, language);
    QJsonObject lexicon;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (phonemes[i].isEmpty())
            continue;
        lexicon.insert(words[i], QJsonObject{{QStringLiteral("*"), phonemes[i]}});
    }
    return QJsonDocument(lexicon).toJson(QJsonDocument::Compact);
}

} // namespace PhonemizerKit

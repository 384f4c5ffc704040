// The phonemizer front: text to phonemes with words and per-word ranges, through the espeak-ng
// word-boundary phonemizer (English (US), normalizer on) when it can be made, else through a word
// tagger and the pronunciation lexicon "gruut_phonemes.json" of the framework's resources.
#pragma once

#include "PhonemizerKit/word_boundary_phonemizer_result.h"
#include "Tessaline/phonemizer_output.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Tessaline {

using PhonemizerKit::WordBoundaryPhonemizerResult;

// One text to its phonemes; throws on failure.
class Phonemizer
{
public:
    virtual ~Phonemizer() = default;
    virtual PhonemizerOutput phonemize(const QString& text) = 0;
};

// Texts to their phonemes, in order; the first failure ends the call.
class BatchPhonemizer
{
public:
    virtual ~BatchPhonemizer() = default;
    virtual std::vector<PhonemizerOutput> phonemize(const QStringList& texts) = 0;
};

// The espeak-ng word-boundary phonemizer as the front uses it: English (US), normalizer on.
class WordBoundaryPhonemizer
{
public:
    virtual ~WordBoundaryPhonemizer() = default;
    // Throws on failure.
    virtual WordBoundaryPhonemizerResult phonemizeWithWordBoundaries(const QString& text) = 0;
};
// Makes the engine; throws when it is unavailable.
using WordBoundaryPhonemizerFactory = std::function<std::unique_ptr<WordBoundaryPhonemizer>()>;
// The espeak-ng phonemizer from its data folder as the module finds it.
WordBoundaryPhonemizerFactory espeakWordBoundaryPhonemizer();

class LocalPhonemizer : public Phonemizer, public BatchPhonemizer
{
public:
    // The engine is made once here; when that fails every call uses the fallback.
    explicit LocalPhonemizer(const WordBoundaryPhonemizerFactory& makeEngine = espeakWordBoundaryPhonemizer());
    ~LocalPhonemizer() override;

    const QString& fileName() const { return m_fileName; }
    bool hasEngine() const { return m_engine != nullptr; }

    PhonemizerOutput phonemize(const QString& text) override;
    std::vector<PhonemizerOutput> phonemize(const QStringList& texts) override;

    // Without one trailing line feed; the engine's result, or the fallback's when the engine is
    // missing or fails on this text.
    WordBoundaryPhonemizerResult phonemizeWithWordBoundaries(const QString& text);
    // Never fails: words the lexicon lacks are left out.
    WordBoundaryPhonemizerResult fallbackPhonemize(const QString& text);

    struct Phoneme
    {
        QString key;
        std::optional<QString> universalValue;
        QHash<QString, QString> posDictionary;
    };
    // The lexicon entry of a lower-cased word.
    std::optional<Phoneme> lookupPhoneme(const QString& word);

private:
    const QHash<QString, Phoneme>& phonemes();

    QString m_fileName = QStringLiteral("gruut_phonemes");
    std::unique_ptr<WordBoundaryPhonemizer> m_engine;
    std::once_flag m_lexiconOnce;
    QHash<QString, Phoneme> m_lexicon;
};

} // namespace Tessaline

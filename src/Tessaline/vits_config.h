// The fixed settings of the VITS models and the tokenization of a phoneme string.
#pragma once

#include "Tessaline/mapper.h"

#include <QHash>
#include <QString>

#include <vector>

namespace Tessaline {

struct VITSConfig
{
    explicit VITSConfig(const Mapper& mapper);

    qint64 sampleRate = 22050;
    float noiseScale = 0.333f;
    float lengthScale = 0.8f;
    float noiseW = 0.8f;
    qint64 maxSequenceLength = 512;
    QHash<QString, std::vector<qint64>> phonemeIdMap;
};

// Tokens of one phoneme string: BOS and the PAD after it, one group per known symbol (its ids
// and a PAD), then EOS. A group remembers whether its symbol is a space, where pieces may be cut.
struct TokenGroups
{
    struct Group
    {
        std::vector<qint64> tokens;
        bool isSpace = false;
    };
    std::vector<qint64> head;
    std::vector<Group> groups;
    std::vector<qint64> tail;

    std::vector<qint64> flattened() const;
    qint64 count() const;
    // Pieces of at most `limit` tokens each, every piece with its own head and tail; cut after the
    // last space that fits, else after the last symbol that fits.
    std::vector<std::vector<qint64>> pieces(qint64 limit) const;
};

// Tokenizes with the log lines of `prefix` ("VITS: " or " VITSAcousticModel: "); throws
// SpeechError(synthesisSynthesizerFailed) on an id out of range.
TokenGroups tokenizePhonemes(const VITSConfig& config, const QString& phonemes, const QString& prefix);

} // namespace Tessaline

#include "Tessaline/vits_config.h"

#include "Tessaline/framework_log.h"
#include "Tessaline/speech_types.h"

#include <QStringList>

#include <algorithm>

namespace Tessaline {

namespace {

bool inRange(qint64 id, quint64 limit)
{
    return static_cast<quint64>(id) <= limit;
}

std::optional<qint64> firstId(const VITSConfig& config, const QString& symbol)
{
    const auto it = config.phonemeIdMap.constFind(symbol);
    if (it == config.phonemeIdMap.constEnd() || it->empty())
        return std::nullopt;
    return it->front();
}

[[noreturn]] void fail()
{
    throw SpeechError(SpeechError::Kind::synthesisSynthesizerFailed);
}

} // namespace

VITSConfig::VITSConfig(const Mapper& mapper)
{
    for (auto it = mapper.symbolToID.begin(); it != mapper.symbolToID.end(); ++it)
        phonemeIdMap.insert(it.key(), {static_cast<qint64>(it.value())});
}

std::vector<qint64> TokenGroups::flattened() const
{
    std::vector<qint64> tokens = head;
    for (const auto& group : groups)
        tokens.insert(tokens.end(), group.tokens.begin(), group.tokens.end());
    tokens.insert(tokens.end(), tail.begin(), tail.end());
    return tokens;
}

qint64 TokenGroups::count() const
{
    qint64 total = static_cast<qint64>(head.size() + tail.size());
    for (const auto& group : groups)
        total += static_cast<qint64>(group.tokens.size());
    return total;
}

std::vector<std::vector<qint64>> TokenGroups::pieces(qint64 limit) const
{
    const qint64 capacity = std::max<qint64>(limit - static_cast<qint64>(head.size() + tail.size()), 1);
    std::vector<std::vector<qint64>> result;
    size_t start = 0;
    while (start < groups.size() || result.empty()) {
        qint64 used = 0;
        size_t end = start;
        size_t lastSpaceEnd = start;
        while (end < groups.size() && used + static_cast<qint64>(groups[end].tokens.size()) <= capacity) {
            used += static_cast<qint64>(groups[end].tokens.size());
            if (groups[end].isSpace)
                lastSpaceEnd = end + 1;
            ++end;
        }
        if (end == start && end < groups.size())
            ++end; // one symbol with more ids than fit goes alone
        else if (end < groups.size() && lastSpaceEnd > start)
            end = lastSpaceEnd;
        std::vector<qint64> piece = head;
        for (size_t i = start; i < end; ++i)
            piece.insert(piece.end(), groups[i].tokens.begin(), groups[i].tokens.end());
        piece.insert(piece.end(), tail.begin(), tail.end());
        result.push_back(std::move(piece));
        start = end;
    }
    return result;
}

TokenGroups tokenizePhonemes(const VITSConfig& config, const QString& phonemes, const QString& prefix)
{
    QStringList symbols;
    for (const char32_t scalar : phonemes.toStdU32String())
        symbols.append(QString::fromStdU32String(std::u32string(1, scalar)));

    const auto pad = firstId(config, QStringLiteral("_"));
    logDebug(prefix + QStringLiteral("Tokenizing ") + QString::number(symbols.size()) + QStringLiteral(" phonemes"));
    if (pad && !inRange(*pad, 999)) {
        logError(prefix + QStringLiteral("Invalid PAD token ID: ") + QString::number(*pad));
        fail();
    }

    TokenGroups result;
    if (const auto bos = firstId(config, QStringLiteral("^"))) {
        result.head.push_back(*bos);
        logDebug(prefix + QStringLiteral("Added BOS token: ") + QString::number(*bos));
        if (pad) {
            result.head.push_back(*pad);
            logDebug(prefix + QStringLiteral("Added PAD token after BOS: ") + QString::number(*pad));
        }
    } else {
        logError(prefix + QStringLiteral("No BOS token (^) found in phoneme map"));
    }

    QStringList unknown;
    for (const QString& symbol : symbols) {
        const auto it = config.phonemeIdMap.constFind(symbol);
        if (it == config.phonemeIdMap.constEnd()) {
            logError(prefix + QStringLiteral("Unknown phoneme '") + symbol + QStringLiteral("', skipping"));
            unknown.append(symbol);
            continue;
        }
        TokenGroups::Group group;
        group.isSpace = symbol == QStringLiteral(" ");
        for (const qint64 id : *it) {
            if (!inRange(id, 999)) {
                logError(prefix + QStringLiteral("Invalid token ID ") + QString::number(id)
                         + QStringLiteral(" for phoneme '") + symbol + QLatin1Char('\''));
                fail();
            }
            group.tokens.push_back(id);
        }
        if (pad)
            group.tokens.push_back(*pad);
        result.groups.push_back(std::move(group));
    }
    if (!unknown.isEmpty())
        logError(prefix + QStringLiteral("Found ") + QString::number(unknown.size())
                 + QStringLiteral(" unknown phonemes: ") + unknown.mid(0, 10).join(QStringLiteral(", ")));

    if (const auto eos = firstId(config, QStringLiteral("$"))) {
        if (!inRange(*eos, 999)) {
            logError(prefix + QStringLiteral("Invalid EOS token ID: ") + QString::number(*eos));
            fail();
        }
        result.tail.push_back(*eos);
        logDebug(prefix + QStringLiteral("Added EOS token: ") + QString::number(*eos));
    } else {
        logError(prefix + QStringLiteral("No EOS token ($) found in phoneme map"));
    }

    const auto tokens = result.flattened();
    const qint64 low = tokens.empty() ? -1 : *std::min_element(tokens.begin(), tokens.end());
    const qint64 high = tokens.empty() ? -1 : *std::max_element(tokens.begin(), tokens.end());
    logDebug(prefix + QStringLiteral("Generated ") + QString::number(tokens.size())
             + QStringLiteral(" token IDs, range: ") + QString::number(low) + QStringLiteral(" to ")
             + QString::number(high));
    return result;
}

} // namespace Tessaline

// A symbol table from a model download: refused with MapperDecodingError only; an accepted one is
// written and read back as an equal table (strings holding an unpaired surrogate excepted, as the
// writer cannot keep them), and the tokenizer built from it either tokenizes or refuses with its
// synthesis error.
#include "Foundation/fuzz/fuzz_support.h"
#include "Tessaline/framework_log.h"
#include "Tessaline/mapper.h"
#include "Tessaline/speech_types.h"
#include "Tessaline/vits_config.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>

namespace {

using fdn::fuzz::fail;

bool wellFormed(const QHash<QString, QString>& map)
{
    for (auto it = map.begin(); it != map.end(); ++it)
        if (!it.key().isValidUtf16() || !it.value().isValidUtf16())
            return false;
    return true;
}

template<typename V>
bool keysWellFormed(const QHash<QString, V>& map)
{
    for (auto it = map.begin(); it != map.end(); ++it)
        if (!it.key().isValidUtf16())
            return false;
    return true;
}

// The tokenizer logs every symbol it reads.
class MutedLog : public SystemLog::SystemLogSink
{
public:
    bool isEnabled(SystemLog::LogType) const override { return false; }
    void write(const SystemLog::Entry&) override {}
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    Tessaline::setLogSinkForTesting(std::make_shared<MutedLog>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::optional<Tessaline::Mapper> mapper;
    try {
        mapper = Tessaline::Mapper::decode(input);
    } catch (const Tessaline::MapperDecodingError&) {
        return 0;
    }
    const QByteArray written = mapper->encode();
    std::optional<Tessaline::Mapper> again;
    try {
        again = Tessaline::Mapper::decode(written);
    } catch (const Tessaline::MapperDecodingError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        fail("written form does not decode", written);
    }
    const bool exact = keysWellFormed(mapper->symbolToID) && wellFormed(mapper->idToSymbol)
        && keysWellFormed(mapper->speakersMap) && mapper->processorName.isValidUtf16();
    if (exact
        && (again->symbolToID != mapper->symbolToID || again->idToSymbol != mapper->idToSymbol
            || again->speakersMap != mapper->speakersMap || again->processorName != mapper->processorName))
        fail("round trip changed the table", written);

    const Tessaline::VITSConfig config(*mapper);
    QString phonemes;
    for (auto it = mapper->symbolToID.begin(); it != mapper->symbolToID.end() && phonemes.size() < 64; ++it)
        phonemes += it.key();
    try {
        const Tessaline::TokenGroups tokens = Tessaline::tokenizePhonemes(config, phonemes, QStringLiteral("fuzz: "));
        // Every symbol brings at most two ids, so no piece may pass the limit.
        for (const auto& piece : tokens.pieces(config.maxSequenceLength))
            if (static_cast<qint64>(piece.size()) > config.maxSequenceLength)
                fail("a piece over the limit", input);
    } catch (const Tessaline::SpeechError&) {
    }
    return 0;
}

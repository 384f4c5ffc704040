// The phonemizer's answer: refused (nothing) or accepted; an accepted one is written and read back
// as an equal value (strings holding an unpaired surrogate excepted, as the writer cannot keep
// them), and the written form is stable.
#include "Foundation/fuzz/fuzz_support.h"
#include "Tessaline/phonemizer_output.h"

#include <QCoreApplication>

#include <cstdint>

namespace {

using fdn::fuzz::fail;

bool wellFormed(const Tessaline::PhonemizerOutput& output)
{
    if (!output.phonemes.isValidUtf16())
        return false;
    for (const QString& word : output.words)
        if (!word.isValidUtf16())
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<Tessaline::PhonemizerOutput> output = Tessaline::PhonemizerOutput::fromJson(input);
    if (!output)
        return 0;
    for (const auto* ranges : {&output->phonemeBoundaries, &output->wordBoundaries})
        for (const Tessaline::IntRange& range : *ranges)
            if (range.lowerBound > range.upperBound)
                fail("a range runs backwards", input);
    const QByteArray written = output->toJson();
    const std::optional<Tessaline::PhonemizerOutput> again = Tessaline::PhonemizerOutput::fromJson(written);
    if (!again)
        fail("written form does not read", written);
    if (wellFormed(*output) && *again != *output)
        fail("round trip changed the value", written);
    if (again->toJson() != written)
        fail("written form does not read back unchanged", written);
    return 0;
}

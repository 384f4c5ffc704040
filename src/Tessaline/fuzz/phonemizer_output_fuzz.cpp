// The phonemizer's answer: refused (nothing) or accepted; an accepted one is written and read back
// as an equal value (strings holding an unpaired surrogate excepted, as the writer cannot keep
// them), and the written form is stable.
#include "Tessaline/phonemizer_output.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& text)
{
    std::fprintf(stderr, "%s: %s\n", what, text.constData());
    std::abort();
}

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

// Any text, through the normalizer as the local synthesis uses it: phonemization either works or
// fails with its typed error; the result keeps the text, its three lists have one entry per word,
// every word's place lies inside the text and every phoneme range inside the phonemes. Bytes are
// UTF-8, or UTF-16LE after a byte order mark so that lone surrogates come in.
#include "Foundation/fuzz/fuzz_support.h"
#include "PhonemizerKit/phonemizer_internals.h"
#include "PhonemizerKit/phonemizer_kit.h"

#include <QCoreApplication>

#include <cstdint>

namespace {

using fdn::fuzz::fail;

// Both live until the process ends: destroyed at exit they would outlive Qt's own statics.
PhonemizerKit::PhonemizerKit* kit = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    kit = new PhonemizerKit::PhonemizerKit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = fdn::fuzz::decodeText(data, size);
    PhonemizerKit::WordBoundaryPhonemizerResult result;
    try {
        result = kit->phonemizeWithWordBoundaries(input, PhonemizerKit::Language::englishUS, true);
    } catch (const PhonemizerKit::PhonemizerError& error) {
        if (error.kind() != PhonemizerKit::PhonemizerError::Kind::phonemizationFailed)
            fail("unexpected phonemizer error", input);
        return 0;
    }
    if (result.originalText != input)
        fail("the original text changed", input);
    const qsizetype words = result.words.size();
    if (result.wordBoundaries.size() != words || result.phonemeWordBoundaries.size() != words)
        fail("lists of different lengths", input);
    for (const PhonemizerKit::Boundary& word : result.wordBoundaries) {
        if (word[0] < 0 || word[0] > word[1] || word[1] >= input.size())
            fail("a word's place lies outside the text", input);
    }
    const int scalars = PhonemizerKit::detail::scalarCount(result.phonemes);
    for (const PhonemizerKit::Boundary& range : result.phonemeWordBoundaries) {
        const bool ok = result.phonemes.isEmpty() ? range == PhonemizerKit::Boundary{-1, -1}
                                                  : range[0] >= 0 && range[0] <= range[1] && range[1] <= scalars;
        if (!ok)
            fail("a phoneme range lies outside the phonemes", input);
    }
    return 0;
}

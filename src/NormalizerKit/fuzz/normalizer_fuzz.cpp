// Any text: normalize never fails, its spans lie inside input and output, ascend without
// overlap, and the text between them is carried over unchanged; a text whose surrogates pair
// keeps them paired; the result reads back from its JSON form (or is "{}" when it cannot be
// written). Bytes are UTF-8, or UTF-16LE after a byte order mark so that lone surrogates come in.
#include "Foundation/fuzz/fuzz_support.h"
#include "NormalizerKit/normalizer.h"

#include <cstdint>

namespace {

using fdn::fuzz::fail;

void checkSpans(const QString& input, const NormalizerKit::NormalizerResult& result)
{
    const QString& output = result.normalizedText;
    std::int64_t inputCursor = 0;
    std::int64_t outputCursor = 0;
    for (const NormalizerKit::Alignment& a : result.alignments) {
        if (a.wordStartIndex < inputCursor || a.wordStartIndex > a.wordEndIndex + 1 || a.wordEndIndex >= input.size())
            fail("input span out of place", input);
        if (a.normalizedStartIndex < outputCursor || a.normalizedStartIndex > a.normalizedEndIndex + 1
            || a.normalizedEndIndex >= output.size())
            fail("output span out of place", input);
        const qsizetype gap = a.wordStartIndex - inputCursor;
        if (a.normalizedStartIndex - outputCursor != gap
            || QStringView(input).mid(inputCursor, gap) != QStringView(output).mid(outputCursor, gap))
            fail("text between spans changed", input);
        inputCursor = a.wordEndIndex + 1;
        outputCursor = a.normalizedEndIndex + 1;
    }
    if (QStringView(input).mid(inputCursor) != QStringView(output).mid(outputCursor))
        fail("text after the last span changed", input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = fdn::fuzz::decodeText(data, size);
    const NormalizerKit::NormalizerResult result = NormalizerKit::Normalizer().normalize(
        input, NormalizerKit::Normalizer::Language::english);
    checkSpans(input, result);
    const bool paired = result.normalizedText.isValidUtf16();
    if (input.isValidUtf16() && !paired)
        fail("a surrogate pair was split", input);
    for (const bool pretty : {false, true}) {
        const QString json = result.toJSONString(pretty);
        if (!paired) {
            if (json != u"{}")
                fail("unwritable text written", input);
            continue;
        }
        const std::optional<NormalizerKit::NormalizerResult> again = NormalizerKit::NormalizerResult::fromJSONString(
            json);
        if (!again || *again != result)
            fail("JSON form does not read back", json);
    }
    return 0;
}

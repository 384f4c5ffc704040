// Any selected text: surrogate pairing keeps the length and leaves no lone surrogate; the
// clean-up leaves no carriage return, tag, bracketed number, apostrophe entity, object
// replacement character, tab, run of spaces, space beside a line feed, more than two line feeds
// in a row, or white space around the text; the link search ends. Bytes are UTF-8, or UTF-16LE
// after a byte order mark so that lone surrogates come in.
#include "Foundation/fuzz/fuzz_support.h"
#include "ReadAloud/text_cleanup.h"

#include <QRegularExpression>

#include <cstdint>

namespace {

using fdn::fuzz::fail;

// What the clean-up removes, as one pattern.
const QRegularExpression& leftovers()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\r|<.*?>|\\[\\d+\\]|&#39;|\\x{FFFC}|\\t|  | \\n|\\n |\\n\\n\\n"));
    return pattern;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = fdn::fuzz::decodeText(data, size);
    const QString paired = vorela::readaloud::withPairedSurrogates(input);
    if (paired.size() != input.size() || !paired.isValidUtf16())
        fail("surrogates left unpaired", input);

    const QString cleaned = vorela::readaloud::cleanUpAccessibilityText(input);
    if (!cleaned.isValidUtf16())
        fail("clean-up left a lone surrogate", input);
    if (cleaned != cleaned.trimmed())
        fail("clean-up left white space around the text", input);
    const QRegularExpressionMatch match = leftovers().match(cleaned);
    if (match.hasMatch())
        fail("clean-up left something it removes", input);

    (void)vorela::readaloud::containsLink(input);
    (void)vorela::readaloud::containsLink(cleaned);
    return 0;
}

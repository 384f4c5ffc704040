#include "oracle_core/capture_text.h"

#include "oracle_core/oracle.h"

#include <QString>

#include <vector>

namespace oracle_core {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One UTF-8 sequence at `at`: its scalar value and byte length. Overlong forms, surrogates,
// values past U+10FFFF and truncated sequences give U+FFFD for one byte, so every input decodes
// and nothing is silently dropped.
std::pair<char32_t, std::size_t> decodeAt(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return {kReplacement, 1};
    }
    if (at + length > text.size()) {
        return {kReplacement, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) {
            return {kReplacement, 1};
        }
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return {kReplacement, 1};
    }
    return {value, length};
}

bool isAscii(std::string_view text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> exactBetween(std::string_view value, std::string_view prefix, std::string_view suffix)
{
    if (value.size() < prefix.size() + suffix.size() || !value.starts_with(prefix) || !value.ends_with(suffix)) {
        return std::nullopt;
    }
    return std::string(value.substr(prefix.size(), value.size() - prefix.size() - suffix.size()));
}

} // namespace

std::string captureNormalize(std::string_view text)
{
    if (isAscii(text)) {
        // ASCII is its own composition: only the spacing rules apply.
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\t') {
                out.push_back(' ');
            } else if (c == '\r') {
                out.push_back('\n');
                if (i + 1 < text.size() && text[i + 1] == '\n') {
                    ++i;
                }
            } else {
                out.push_back(c);
            }
        }
        return out;
    }
    std::vector<char32_t> scalars;
    scalars.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        auto [c, length] = decodeAt(text, at);
        at += length;
        if (c == U'\t' || c == 0x00A0) {
            c = U' ';
        } else if (c == U'\r') {
            c = U'\n';
            if (at < text.size() && text[at] == '\n') {
                ++at;
            }
        }
        scalars.push_back(c);
    }
    const QString folded = QString::fromUcs4(scalars.data(), static_cast<qsizetype>(scalars.size()));
    const QByteArray composed = folded.normalized(QString::NormalizationForm_C).toUtf8();
    return std::string(composed.constData(), static_cast<std::size_t>(composed.size()));
}

bool fitsCaptureCap(std::initializer_list<std::string_view> texts)
{
    // No byte counts for more than two units, so texts of at most half the cap in bytes fit
    // without a count: the poll thread checks every value it reads.
    std::uint64_t bytes = 0;
    for (const std::string_view text : texts) {
        bytes += text.size();
    }
    if (bytes <= kCaptureCapUtf16Units / 2) {
        return true;
    }
    std::uint64_t units = 0;
    for (const std::string_view text : texts) {
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            // A lead byte starts one unit; a four-byte lead starts a surrogate pair.
            if ((byte & 0xC0) != 0x80) {
                units += (byte & 0xF8) == 0xF0 ? 2 : 1;
            }
            if (units > kCaptureCapUtf16Units) {
                return false;
            }
        }
    }
    return true;
}

std::uint64_t scalarCount(std::string_view text)
{
    std::uint64_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) {
        at += decodeAt(text, at).second;
    }
    return count;
}

std::optional<std::string> locateBetweenBookends(std::string_view value, std::string_view prefix,
                                                 std::string_view suffix)
{
    if (auto region = exactBetween(value, prefix, suffix)) {
        return region;
    }
    const std::string normalizedValue = captureNormalize(value);
    return exactBetween(normalizedValue, captureNormalize(prefix), captureNormalize(suffix));
}

} // namespace oracle_core

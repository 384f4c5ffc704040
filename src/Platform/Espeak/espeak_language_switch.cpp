#include "Platform/Espeak/espeak_language_switch.h"

#include <algorithm>
#include <array>

namespace Platform {

namespace {

struct SwitchingBlock
{
    char16_t first;
    char16_t last;
    const char* language; // the one espeak-ng switches to
    // Languages whose voices write in the block themselves, so read it without switching.
    std::array<const char*, 4> writers;
};

// Blocks the engine folds into another script's (the Ohm sign into Greek, Georgian capitals into
// Georgian, compatibility jamo into Hangul jamo) switch the same way.
constexpr std::array<SwitchingBlock, 17> kSwitchingBlocks{{
    {0x0370, 0x03FF, "el", {"el", "grc"}}, // Greek
    {0x0530, 0x058F, "hy", {"hy", "hyw"}}, // Armenian
    {0x0900, 0x097F, "hi", {"hi", "mr", "ne", "kok"}}, // Devanagari
    {0x0980, 0x09FF, "bn", {"bn", "as", "bpy"}}, // Bengali
    {0x0A00, 0x0A7F, "pa", {"pa"}}, // Gurmukhi
    {0x0A80, 0x0AFF, "gu", {"gu"}}, // Gujarati
    {0x0B80, 0x0BFF, "ta", {"ta"}}, // Tamil
    {0x0C00, 0x0C7F, "te", {"te"}}, // Telugu
    {0x0C80, 0x0CFF, "kn", {"kn"}}, // Kannada
    {0x0D00, 0x0D7F, "ml", {"ml"}}, // Malayalam
    {0x0D80, 0x0DFF, "si", {"si"}}, // Sinhala
    {0x10A0, 0x10FF, "ka", {"ka"}}, // Georgian
    {0x1100, 0x11FF, "ko", {"ko"}}, // Hangul jamo
    {0x1C90, 0x1CBF, "ka", {"ka"}}, // Georgian capitals
    {0x2126, 0x2126, "el", {"el", "grc"}}, // Ohm sign
    {0x3130, 0x318F, "ko", {"ko"}}, // Hangul compatibility jamo
    {0xA700, 0xD7FF, "ko", {"ko"}}, // the engine's second Korean block, Hangul syllables among it
}};

const SwitchingBlock* blockOf(QChar c)
{
    const char16_t u = c.unicode();
    const auto at = std::find_if(kSwitchingBlocks.begin(), kSwitchingBlocks.end(),
                                 [u](const SwitchingBlock& block) { return u >= block.first && u <= block.last; });
    return at == kSwitchingBlocks.end() ? nullptr : &*at;
}

// "hi-IN" and "el_gr" speak the language before the separator.
QStringView baseLanguage(const QString& language)
{
    qsizetype end = 0;
    while (end < language.size() && language[end] != u'-' && language[end] != u'_')
        ++end;
    return QStringView(language).left(end);
}

bool writes(const SwitchingBlock& block, QStringView language)
{
    return std::any_of(block.writers.begin(), block.writers.end(), [language](const char* writer) {
        return writer && language.compare(QLatin1String(writer), Qt::CaseInsensitive) == 0;
    });
}

} // namespace

QLatin1String espeakSwitchLanguage(QChar c)
{
    const SwitchingBlock* block = blockOf(c);
    return block ? QLatin1String(block->language) : QLatin1String();
}

QString espeakSafeText(const QString& text, const QString& voiceLanguage)
{
    const QStringView language = baseLanguage(voiceLanguage);
    const auto switches = [language](QChar c) {
        const SwitchingBlock* block = blockOf(c);
        return block && !writes(*block, language);
    };
    if (std::none_of(text.begin(), text.end(), switches))
        return text;
    QString out = text;
    for (QChar& c : out) {
        if (switches(c))
            c = u' ';
    }
    return out;
}

} // namespace Platform

// Voice pickers over a catalogue of 2,000 voices: grouping into language sections, and a search
// that finds nothing and so goes through all four match tiers.
#include "VoiceKit/voice_section_values.h"

#include "../tests/list_voices.h"

#include <benchmark/benchmark.h>

namespace {

using voicekit::testing::ListVoice;

// A catalogue spread like the service's: most voices in a few languages, a long tail of others.
voicekit::VoiceList catalogue(int count)
{
    static const char* const locales[] = {
        "en_US", "en_US", "en_US", "en_GB", "en_AU", "en_IN", "de_DE", "de_DE", "fr_FR", "fr_CA", "es_ES", "es_MX",
        "pt_BR", "pt_PT", "it_IT", "ja_JP", "zh_CN", "zh_TW", "ko_KR", "ar_SA", "hi_IN", "ru_RU", "uk_UA", "pl_PL",
        "nl_NL", "sv_SE", "nb_NO", "da_DK", "fi_FI", "tr_TR", "he_IL", "el_GR", "cs_CZ", "hu_HU", "ro_RO", "id_ID",
        "vi_VN", "th_TH", "bg_BG", "hr_HR", "sk_SK", "sl_SI", "is_IS", "ms_MY", "ta_IN", "sw_KE"};
    static const char* const names[] = {"Aria", "Ben",   "Chloe", "Dmitri", "Elena", "Farid", "Grace", "Hiro",
                                        "Isla", "Jonas", "Kemal", "Lucia",  "Mateo", "Nora",  "Oskar", "Priya"};
    const vms::VMSVoiceGender genders[] = {vms::VMSVoiceGender::female, vms::VMSVoiceGender::male,
                                           vms::VMSVoiceGender::unspecified};
    voicekit::VoiceList voices;
    for (int i = 0; i < count; ++i) {
        auto voice = std::make_shared<ListVoice>();
        voice->id = QStringLiteral("voice-%1").arg(i);
        voice->displayName = QString::fromLatin1(names[i % std::size(names)]) + QLatin1Char(' ') + QString::number(i);
        voice->localeID = QString::fromLatin1(locales[i % std::size(locales)]);
        voice->voiceGender = genders[i % std::size(genders)];
        voice->premium = i % 3 == 0;
        voices.append(voice);
    }
    return voices;
}

const QList<vms::Language>& preferred()
{
    static const QList<vms::Language> languages{vms::Language(QStringLiteral("de_DE")),
                                                vms::Language(QStringLiteral("en"))};
    return languages;
}

voicekit::LanguageSectionList grouped(int count)
{
    return voicekit::makeLanguageSections(catalogue(count), vms::Language(QStringLiteral("en")), preferred()).sections;
}

void BM_MakeLanguageSections(benchmark::State& state)
{
    const voicekit::VoiceList voices = catalogue(int(state.range(0)));
    const vms::Language priority(QStringLiteral("fr"));
    for (auto _ : state) {
        auto sections = voicekit::makeLanguageSections(voices, priority, preferred());
        benchmark::DoNotOptimize(sections);
    }
}
BENCHMARK(BM_MakeLanguageSections)->Arg(2000)->Unit(benchmark::kMillisecond);

// The first search of the process also reads the display names of every locale once.
void BM_SearchAllFourTiersFirstInProcess(benchmark::State& state)
{
    const auto sections = grouped(int(state.range(0)));
    for (auto _ : state) {
        auto found = voicekit::filtered(sections, QStringLiteral("qzx"), {});
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SearchAllFourTiersFirstInProcess)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Two words that match nothing: every tier runs over every voice.
void BM_SearchAllFourTiers(benchmark::State& state)
{
    const auto sections = grouped(int(state.range(0)));
    for (auto _ : state) {
        auto found = voicekit::filtered(sections, QStringLiteral("qzx vbn"), {});
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SearchAllFourTiers)->Arg(2000)->Unit(benchmark::kMillisecond);

// Found only in the last tier, inside the English name of the language.
void BM_SearchFoundInFourthTier(benchmark::State& state)
{
    const auto sections = grouped(int(state.range(0)));
    for (auto _ : state) {
        auto found = voicekit::filtered(sections, QStringLiteral("ngli"), {});
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SearchFoundInFourthTier)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

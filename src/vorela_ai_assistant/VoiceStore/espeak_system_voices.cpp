// Kept apart from the provider so that tests of the lists link no espeak-ng.
#include "free_voices_provider.h"

#include "Platform/Espeak/espeak_engine.h"

namespace vorela::voices {

namespace {

SystemVoiceRecord recordOf(const Platform::EspeakEngine::Voice& voice)
{
    using Gender = Platform::EspeakEngine::Voice::Gender;
    SystemVoiceRecord record;
    record.identifier = voicekit::systemVoicePrefix() + voice.identifier;
    // The data files write spaces as underscores ("English_(America)").
    record.name = QString(voice.name).replace(u'_', u' ');
    const QString language = voice.languages.isEmpty() ? QStringLiteral("en") : voice.languages.front();
    record.language = vms::Locale(vms::canonicalLocaleIdentifier(language)).bcp47Identifier();
    record.gender = voice.gender == Gender::male ? vms::VMSVoiceGender::male
        : voice.gender == Gender::female         ? vms::VMSVoiceGender::female
                                                 : vms::VMSVoiceGender::unspecified;
    return record;
}

class EspeakSystemVoices final : public SystemVoices
{
public:
    std::optional<SystemVoiceRecord> voiceForLanguage(const QString& language) const override
    {
        if (language.isEmpty())
            return std::nullopt;
        const auto voices = listed(language);
        if (voices.empty())
            return std::nullopt;
        return recordOf(voices.front());
    }

    std::optional<SystemVoiceRecord> voiceForIdentifier(const QString& identifier) const override
    {
        if (!identifier.startsWith(voicekit::systemVoicePrefix()))
            return std::nullopt;
        const QString own = identifier.mid(voicekit::systemVoicePrefix().size());
        for (const auto& voice : listed({})) {
            if (voice.identifier == own)
                return recordOf(voice);
        }
        return std::nullopt;
    }

    SystemVoiceRecord defaultVoice() const override
    {
        if (auto english = voiceForLanguage(QStringLiteral("en")))
            return *english;
        return SystemVoiceRecord{voicekit::systemVoicePrefix() + QStringLiteral("gmw/en"), QStringLiteral("English"),
                                 QStringLiteral("en"), vms::VMSVoiceGender::unspecified};
    }

    QString alexIdentifier() const override { return voicekit::systemVoicePrefix() + QStringLiteral("gmw/en-US"); }

private:
    static std::vector<Platform::EspeakEngine::Voice> listed(const QString& language)
    {
        auto engine = Platform::EspeakEngine::acquire();
        if (!engine)
            return {};
        auto session = engine->lock();
        return session.voices(language);
    }
};

} // namespace

std::shared_ptr<const SystemVoices> makeEspeakSystemVoices()
{
    return std::make_shared<const EspeakSystemVoices>();
}

} // namespace vorela::voices

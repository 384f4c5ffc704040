#include "TextToSpeechFlow/text_to_speech_flow_types.h"

#include "TextToSpeechFlow/text_to_speech_services.h"

#include <QHashFunctions>
#include <QStringList>

namespace TextToSpeechFlow {

int engineRawValue(TTSEngine engine)
{
    return static_cast<int>(engine);
}

std::optional<TTSEngine> engineFromRawValue(int raw)
{
    switch (raw) {
    case 0:
        return TTSEngine::vorelaCloud;
    case 1:
        return TTSEngine::localML;
    default:
        return std::nullopt;
    }
}

QString analyticsValue(TTSEngine engine)
{
    return engine == TTSEngine::localML ? QStringLiteral("local_ml") : QStringLiteral("vorela_cloud");
}

QString VoiceOption::detailText() const
{
    for (const QString* text : {&localeDisplayName, &languageDisplayName, &localeIdentifier}) {
        if (!text->isEmpty())
            return *text;
    }
    return languageCode;
}

namespace {
std::size_t hashURL(const std::optional<QUrl>& url, std::size_t seed)
{
    return url ? ::qHash(*url, seed) : ::qHash(-1, seed);
}
} // namespace

std::size_t qHash(const VoiceOption& voice, std::size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, voice.id);
    seed = combine(seed, voice.name);
    seed = hashURL(voice.previewURL, seed);
    seed = combine(seed, voice.languageCode);
    seed = combine(seed, voice.languageDisplayName);
    seed = combine(seed, voice.localeIdentifier);
    seed = combine(seed, voice.localeDisplayName);
    seed = hashURL(voice.avatarURL, seed);
    seed = combine(seed, voice.isPremium);
    seed = combine(seed, voice.hasVerifiedBadge);
    seed = combine(seed, voice.isSystemVoice);
    return combine(seed, voice.supportsLocalVorela);
}

QString analyticsName(TextToSpeechAnalyticsEvent event)
{
    QStringList words = fdn::rawValue(event).split(u'_');
    for (QString& word : words) {
        word = word.toLower();
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
    }
    return words.join(u' ');
}

QCoro::Task<std::optional<TextToSpeechAdvisory>> TextToSpeechShortcutServiceType::update(
    TextToSpeechField field, ShortcutsKit::ShortcutSetting setting)
{
    switch (field) {
    case TextToSpeechField::play:
        return updatePlayShortcut(std::move(setting));
    case TextToSpeechField::pause:
        return updatePauseShortcut(std::move(setting));
    case TextToSpeechField::screenshot:
        return updateScreenshotShortcut(std::move(setting));
    case TextToSpeechField::decreaseSpeed:
        return updateDecreaseSpeedShortcut(std::move(setting));
    case TextToSpeechField::increaseSpeed:
        return updateIncreaseSpeedShortcut(std::move(setting));
    case TextToSpeechField::backward:
        return updateBackwardShortcut(std::move(setting));
    case TextToSpeechField::forward:
        return updateForwardShortcut(std::move(setting));
    }
    Q_UNREACHABLE();
}

} // namespace TextToSpeechFlow

#include "DictationFlow/dictation_setting_value_types.h"

#include "DictationFlow/dictation_flow_strings.h"

#include <QStringList>

namespace DictationFlow {

// The stored texts; the decoders below also take titles and retired names.
FDN_JSON_ENUM(DictationEngine, vorelaCloud, parakeetMultilingual)
FDN_JSON_ENUM(DictationPillMode, showAlways, showDuringDictation, dontShow)

namespace {

QString textOf(const QJsonValue& value)
{
    if (!value.isString())
        fdn::json_detail::throwTypeMismatch("String", value);
    return value.toString();
}

[[noreturn]] void throwUnknown(const char* typeName, const QString& text)
{
    throw fdn::DecodingError(fdn::DecodingError::Kind::dataCorrupted,
                             QStringLiteral("Unknown ") + QLatin1String(typeName) + QStringLiteral(": ") + text);
}

} // namespace

QString rawValue(DictationEngine engine)
{
    return fdn::rawValue(engine);
}

QString localizedTitle(DictationEngine engine)
{
    return dictationString(QStringLiteral("dictation.engine.") + rawValue(engine));
}

QString displayName(DictationEngine engine)
{
    switch (engine) {
    case DictationEngine::vorelaCloud:
        return QStringLiteral("Vorela Cloud");
    case DictationEngine::parakeetMultilingual:
        return QStringLiteral("Vorela On Device");
    }
    return {};
}

const std::array<DictationEngine, 2>& allDictationEngines()
{
    static constexpr auto all = fdn::allCases<DictationEngine>();
    return all;
}

std::optional<DictationEngine> dictationEngineFromRawValue(const QString& raw)
{
    return fdn::fromRawValue<DictationEngine>(raw);
}

DictationEngine decodeDictationEngine(const QJsonValue& value)
{
    const QString text = textOf(value);
    // Every retired engine moved to the cloud except the multilingual on-device one.
    static const QStringList retiredCloud{QStringLiteral("whisper"),      QStringLiteral("voxtralRealtime"),
                                          QStringLiteral("appleSpeech"),  QStringLiteral("parakeetEnglish"),
                                          QStringLiteral("Whisper"),      QStringLiteral("Voxtral Realtime"),
                                          QStringLiteral("Apple Speech"), QStringLiteral("Parakeet English")};
    if (retiredCloud.contains(text))
        return DictationEngine::vorelaCloud;
    if (text == QLatin1String("Parakeet Multilingual"))
        return DictationEngine::parakeetMultilingual;
    if (auto engine = dictationEngineFromRawValue(text))
        return *engine;
    for (DictationEngine engine : allDictationEngines()) {
        if (displayName(engine) == text)
            return engine;
    }
    throwUnknown("DictationEngine", text);
}

QString rawValue(DictationPillMode mode)
{
    return fdn::rawValue(mode);
}

QString localizedTitle(DictationPillMode mode)
{
    return dictationString(QStringLiteral("dictation.pillMode.") + rawValue(mode));
}

QString displayName(DictationPillMode mode)
{
    switch (mode) {
    case DictationPillMode::showAlways:
        return QStringLiteral("Show always");
    case DictationPillMode::showDuringDictation:
        return QStringLiteral("Show during dictation");
    case DictationPillMode::dontShow:
        return QStringLiteral("Don't show");
    }
    return {};
}

const std::array<DictationPillMode, 3>& allDictationPillModes()
{
    static constexpr auto all = fdn::allCases<DictationPillMode>();
    return all;
}

std::optional<DictationPillMode> dictationPillModeFromRawValue(const QString& raw)
{
    return fdn::fromRawValue<DictationPillMode>(raw);
}

DictationPillMode decodeDictationPillMode(const QJsonValue& value)
{
    const QString text = textOf(value);
    if (auto mode = dictationPillModeFromRawValue(text))
        return *mode;
    for (DictationPillMode mode : allDictationPillModes()) {
        if (displayName(mode) == text)
            return mode;
    }
    throwUnknown("DictationPillMode", text);
}

QString rawValue(DictationMicrophoneSelectionSource source)
{
    return fdn::rawValue(source);
}

std::optional<DictationMicrophoneSelectionSource> dictationMicrophoneSelectionSourceFromRawValue(const QString& raw)
{
    return fdn::fromRawValue<DictationMicrophoneSelectionSource>(raw);
}

} // namespace DictationFlow

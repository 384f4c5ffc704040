#include "DictationFlow/dictation_setting_value_types.h"

#include <QStringList>

namespace DictationFlow {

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
    switch (engine) {
    case DictationEngine::vorelaCloud:
        return QStringLiteral("vorelaCloud");
    case DictationEngine::parakeetMultilingual:
        return QStringLiteral("parakeetMultilingual");
    }
    return {};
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
    static const std::array<DictationEngine, 2> all{DictationEngine::vorelaCloud, DictationEngine::parakeetMultilingual};
    return all;
}

std::optional<DictationEngine> dictationEngineFromRawValue(const QString& raw)
{
    for (DictationEngine engine : allDictationEngines()) {
        if (rawValue(engine) == raw)
            return engine;
    }
    return std::nullopt;
}

DictationEngine decodeDictationEngine(const QJsonValue& value)
{
    const QString text = textOf(value);
    // Every retired engine moved to the cloud except the multilingual on-device one.
    static const QStringList retiredCloud{
        QStringLiteral("whisper"), QStringLiteral("voxtralRealtime"), QStringLiteral("appleSpeech"),
        QStringLiteral("parakeetEnglish"), QStringLiteral("Whisper"), QStringLiteral("Voxtral Realtime"),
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
    switch (mode) {
    case DictationPillMode::showAlways:
        return QStringLiteral("showAlways");
    case DictationPillMode::showDuringDictation:
        return QStringLiteral("showDuringDictation");
    case DictationPillMode::dontShow:
        return QStringLiteral("dontShow");
    }
    return {};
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
    static const std::array<DictationPillMode, 3> all{DictationPillMode::showAlways, DictationPillMode::showDuringDictation,
                                                      DictationPillMode::dontShow};
    return all;
}

std::optional<DictationPillMode> dictationPillModeFromRawValue(const QString& raw)
{
    for (DictationPillMode mode : allDictationPillModes()) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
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

} // namespace DictationFlow

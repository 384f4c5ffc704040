#pragma once
// The dictation engine and pill mode as the user's stored settings hold them. The decoders
// also accept the display titles and older engine names that earlier versions stored.

#include "Foundation/json.h"

#include <QJsonValue>
#include <QString>

#include <array>
#include <optional>

namespace DictationFlow {

enum class DictationEngine { vorelaCloud, parakeetMultilingual };

QString rawValue(DictationEngine engine);
QString displayName(DictationEngine engine);
// Exact raw values only.
std::optional<DictationEngine> dictationEngineFromRawValue(const QString& raw);
const std::array<DictationEngine, 2>& allDictationEngines();
// Throws fdn::DecodingError "Unknown DictationEngine: <text>".
DictationEngine decodeDictationEngine(const QJsonValue& value);

enum class DictationPillMode { showAlways, showDuringDictation, dontShow };

QString rawValue(DictationPillMode mode);
QString displayName(DictationPillMode mode);
std::optional<DictationPillMode> dictationPillModeFromRawValue(const QString& raw);
const std::array<DictationPillMode, 3>& allDictationPillModes();
// Throws fdn::DecodingError "Unknown DictationPillMode: <text>".
DictationPillMode decodeDictationPillMode(const QJsonValue& value);

} // namespace DictationFlow

template<>
struct fdn::JsonCoding<DictationFlow::DictationEngine>
{
    static QJsonValue encode(DictationFlow::DictationEngine v, const JsonEncoder&)
    {
        return DictationFlow::rawValue(v);
    }
    static DictationFlow::DictationEngine decode(const QJsonValue& v, const JsonDecoder&)
    {
        return DictationFlow::decodeDictationEngine(v);
    }
};

template<>
struct fdn::JsonCoding<DictationFlow::DictationPillMode>
{
    static QJsonValue encode(DictationFlow::DictationPillMode v, const JsonEncoder&)
    {
        return DictationFlow::rawValue(v);
    }
    static DictationFlow::DictationPillMode decode(const QJsonValue& v, const JsonDecoder&)
    {
        return DictationFlow::decodeDictationPillMode(v);
    }
};

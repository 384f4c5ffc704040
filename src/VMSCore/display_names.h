// Translated display names of genders and tag values, from the "<language>.lproj" folders of the
// module's resource bundle, with English and derived fallbacks.
#pragma once

#include "Foundation/log.h"
#include "VMSCore/locale.h"
#include "VMSCore/voice.h"

#include <QString>

#include <concepts>
#include <optional>

namespace vms {

QString localizationKey(VMSVoiceGender value);
QString localizationKey(const VMSVoiceTag::Age& value);
QString localizationKey(const VMSVoiceTag::Label& value);
QString localizationKey(const VMSVoiceTag::Timbre& value);
QString localizationKey(const VMSVoiceTag::Style& value);
QString localizationKey(const VMSVoiceTag::ContentType& value);

// Labels have none: without a translation they have no name at all.
QString fallbackDisplayName(VMSVoiceGender value);
QString fallbackDisplayName(const VMSVoiceTag::Age& value);
QString fallbackDisplayName(const VMSVoiceTag::Timbre& value);
QString fallbackDisplayName(const VMSVoiceTag::Style& value);
QString fallbackDisplayName(const VMSVoiceTag::ContentType& value);

// "young-adult" -> "Young Adult".
QString plainFormOfRawValue(const QString& rawValue);
// "warm-or-friendly" -> "Warm".
QString firstWordOfRawValue(const QString& rawValue);

namespace display_names {
// The name under `key` in the folder "<languageIdentifier>.lproj"; a text equal to the key is missing.
std::optional<QString> lookUp(const QString& key, const QString& languageIdentifier);
std::optional<QString> english(const QString& key);
std::optional<QString> localized(const QString& key, const Locale& locale);
// Tests: where the missing-translation warnings go (nullopt: the "VMSCore.Localization" logger).
void setLoggerForTesting(std::optional<fdn::Logger> logger);
} // namespace display_names

template<typename T>
concept InternallyLocalizable = requires(const T& value)
{
    {
        localizationKey(value)
        } -> std::same_as<QString>;
};

template<typename T>
concept InternallyLocalizableWithFallback = InternallyLocalizable<T> && requires(const T& value)
{
    {
        fallbackDisplayName(value)
        } -> std::same_as<QString>;
};

// The English name, or nothing (with a warning).
template<InternallyLocalizable T>
std::optional<QString> englishDisplayNameIfTranslated(const T& value)
{
    return display_names::english(localizationKey(value));
}

// The name in the locale's language, else the English one, else nothing (with warnings).
template<InternallyLocalizable T>
std::optional<QString> localizedDisplayNameIfTranslated(const T& value, const Locale& locale)
{
    return display_names::localized(localizationKey(value), locale);
}

template<InternallyLocalizableWithFallback T>
QString englishDisplayName(const T& value)
{
    return englishDisplayNameIfTranslated(value).value_or(fallbackDisplayName(value));
}

template<InternallyLocalizableWithFallback T>
QString localizedDisplayName(const T& value, const Locale& locale)
{
    return localizedDisplayNameIfTranslated(value, locale).value_or(fallbackDisplayName(value));
}

} // namespace vms

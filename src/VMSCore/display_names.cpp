#include "VMSCore/display_names.h"

#include "VMSCore/resources.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <mutex>

namespace vms {
namespace {

std::mutex& loggerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<fdn::Logger>& testLogger()
{
    static std::optional<fdn::Logger> logger;
    return logger;
}

fdn::Logger logger()
{
    static const fdn::Logger shared(QStringLiteral("VMSCore.Localization"));
    std::lock_guard lock(loggerMutex());
    return testLogger() ? *testLogger() : shared;
}

void warn(const QString& text)
{
    logger().warning(text);
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QString localizationKey(VMSVoiceGender value)
{
    return QStringLiteral("VMSVoice.Gender.") + fdn::rawValue(value);
}

QString localizationKey(const VMSVoiceTag::Age& value)
{
    return QStringLiteral("VMSVoice.Tag.Age.") + value.rawValue;
}

QString localizationKey(const VMSVoiceTag::Label& value)
{
    return QStringLiteral("VMSVoice.Tag.Label.") + value.rawValue;
}

QString localizationKey(const VMSVoiceTag::Timbre& value)
{
    return QStringLiteral("VMSVoice.Tag.Timbre.") + value.rawValue;
}

QString localizationKey(const VMSVoiceTag::Style& value)
{
    return QStringLiteral("VMSVoice.Tag.Style.") + value.rawValue;
}

QString localizationKey(const VMSVoiceTag::ContentType& value)
{
    return QStringLiteral("VMSVoice.Tag.ContentType.") + value.rawValue;
}

QString fallbackDisplayName(VMSVoiceGender value)
{
    return plainFormOfRawValue(fdn::rawValue(value));
}

QString fallbackDisplayName(const VMSVoiceTag::Age& value)
{
    return plainFormOfRawValue(value.rawValue);
}

QString fallbackDisplayName(const VMSVoiceTag::Timbre& value)
{
    return firstWordOfRawValue(value.rawValue);
}

QString fallbackDisplayName(const VMSVoiceTag::Style& value)
{
    return plainFormOfRawValue(value.rawValue);
}

QString fallbackDisplayName(const VMSVoiceTag::ContentType& value)
{
    return plainFormOfRawValue(value.rawValue);
}

QString plainFormOfRawValue(const QString& rawValue)
{
    static const QRegularExpression separators(QStringLiteral("[^A-Za-z0-9]+"));
    QString plain = rawValue;
    plain.replace(separators, QStringLiteral(" "));
    return capitalized(plain.trimmed());
}

QString firstWordOfRawValue(const QString& rawValue)
{
    const QList<uint> points = rawValue.toUcs4();
    QString word;
    for (const uint point : points) {
        const QChar::Category category = QChar::category(char32_t(point));
        const bool letterMarkOrNumber = QChar::isLetterOrNumber(char32_t(point)) || category == QChar::Mark_NonSpacing
            || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
        if (!letterMarkOrNumber)
            break;
        const char32_t one = char32_t(point);
        word += QString::fromUcs4(&one, 1);
    }
    return capitalized(word.trimmed());
}

namespace display_names {

std::optional<QString> lookUp(const QString& key, const QString& languageIdentifier)
{
    const auto folder = VMSCoreResources::resourcePath(languageIdentifier, QStringLiteral("lproj"));
    if (!folder || !QFileInfo(*folder).isDir())
        return std::nullopt;
    QFile table(*folder + QStringLiteral("/Localizable.json"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject strings = QJsonDocument::fromJson(table.readAll()).object();
    const QString text = strings.value(key).toString();
    if (text.isEmpty() || text == key)
        return std::nullopt;
    return text;
}

std::optional<QString> english(const QString& key)
{
    if (auto text = lookUp(key, QStringLiteral("en")))
        return text;
    warn(QStringLiteral("Missing localization for \"EN\" for ") + quoted(key));
    return std::nullopt;
}

std::optional<QString> localized(const QString& key, const Locale& locale)
{
    for (const QString& language :
         {locale.bcp47Identifier(), locale.cldrIdentifier(), languageCode(locale.language())}) {
        if (auto text = lookUp(key, language))
            return text;
    }
    warn(QStringLiteral("Missing localization for ") + quoted(locale.identifier().toUpper()) + QStringLiteral(" for ")
         + quoted(key));
    return english(key);
}

void setLoggerForTesting(std::optional<fdn::Logger> replacement)
{
    std::lock_guard lock(loggerMutex());
    testLogger() = std::move(replacement);
}

} // namespace display_names
} // namespace vms

#include "Analytics/environment_constants.h"

#include "Foundation/bundle.h"

namespace vorela {
namespace {

QString required(const char* key)
{
    return fdn::Bundle::configValue(QString::fromLatin1(key));
}

[[noreturn]] void stopMissing(const char* key)
{
    qFatal("NO VALUE KEY %s", key);
}

} // namespace

QString EnvironmentConstants::audioAPIBaseURL()
{
    return required("AUDIO_API_BASE_URL");
}
QString EnvironmentConstants::growthBookClientCDN()
{
    return required("GROWTHBOOK_CLIENT_CDN");
}
QString EnvironmentConstants::growthBookClientID()
{
    return required("GROWTHBOOK_CLIENT_ID");
}
QString EnvironmentConstants::growthBookEncryptionKey()
{
    return required("GROWTHBOOK_ENCRYPTION_KEY");
}
QString EnvironmentConstants::voiceTypingWebSocketURL()
{
    return required("VOICE_TYPING_WS_URL");
}
QString EnvironmentConstants::voiceTypingHTTPURL()
{
    return required("VOICE_TYPING_HTTP_URL");
}

QUrl EnvironmentConstants::supportHelpCenterURL()
{
    static constexpr const char* key = "SUPPORT_HELP_CENTER_URL";
    const std::optional<QString> text = fdn::Bundle::optionalConfigValue(QString::fromLatin1(key));
    if (!text || text->isEmpty())
        stopMissing(key);
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        stopMissing(key);
    return url;
}

std::optional<QString> EnvironmentConstants::segmentWriteKey()
{
    std::optional<QString> key = fdn::Bundle::optionalConfigValue(QStringLiteral("SEGMENT_WRITE_KEY"));
    if (!key || key->isEmpty() || *key == QLatin1String("$(SEGMENT_WRITE_KEY)"))
        return std::nullopt;
    return key;
}

std::optional<QString> EnvironmentConstants::mlDecryptionKey()
{
    return fdn::Bundle::optionalConfigValue(QStringLiteral("ML_DECRYPTION_KEY"));
}

QString EnvironmentConstants::segmentAPIHost()
{
    return required("SEGMENT_API_HOST");
}
QString EnvironmentConstants::segmentCDNHost()
{
    return required("SEGMENT_CDN_HOST");
}
QString EnvironmentConstants::configurationServiceBaseURL()
{
    return required("CONFIGURATION_SERVICE_BASE_URL");
}

} // namespace vorela

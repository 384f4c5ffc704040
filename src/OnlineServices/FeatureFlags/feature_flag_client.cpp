#include "OnlineServices/FeatureFlags/feature_flag_client.h"

namespace Platform {

QString featureFlagClientErrorKindName(FeatureFlagClientError::Kind kind)
{
    using Kind = FeatureFlagClientError::Kind;
    switch (kind) {
    case Kind::notConfigured:
        return QStringLiteral("notConfigured");
    case Kind::network:
        return QStringLiteral("network");
    case Kind::timedOut:
        return QStringLiteral("timedOut");
    case Kind::httpStatus:
        return QStringLiteral("httpStatus");
    case Kind::responseTooLarge:
        return QStringLiteral("responseTooLarge");
    case Kind::malformedPayload:
        return QStringLiteral("malformedPayload");
    case Kind::missingDecryptionKey:
        return QStringLiteral("missingDecryptionKey");
    case Kind::decryptionFailed:
        return QStringLiteral("decryptionFailed");
    }
    return QStringLiteral("unknown");
}

QString FeatureFlagClientError::typeName() const
{
    return QStringLiteral("FeatureFlagClientError.") + featureFlagClientErrorKindName(m_kind);
}

} // namespace Platform

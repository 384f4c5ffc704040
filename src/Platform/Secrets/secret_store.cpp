#include "Platform/Secrets/secret_store.h"

namespace Platform {

SecretStoreError::SecretStoreError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
{
}

} // namespace Platform

#include "ReadAloud/content_selection_types.h"

namespace vorela::readaloud {

ContentSelectorServiceError::ContentSelectorServiceError(Kind kind, QString message)
    : m_kind(kind)
    , m_message(std::move(message))
{
    m_what = localizedDescription().toUtf8();
}

QString ContentSelectorServiceError::localizedDescription() const
{
    switch (m_kind) {
    case Kind::other:
        return m_message;
    case Kind::insufficientPermission:
        return QStringLiteral("Insufficient accessibility permissions.");
    case Kind::frontmostAppGettingFailure:
        return QStringLiteral("Could not determine the frontmost application.");
    }
    return m_message;
}

} // namespace vorela::readaloud

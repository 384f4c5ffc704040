#include "Dictation/Recognition/CaptureContext/capture_context.h"

namespace vorela::capture {

ContextError::ContextError(Case errorCase, const QString& message)
    : std::runtime_error(message.toStdString())
    , m_case(errorCase)
{
}

Context UnavailableContextReader::getContext()
{
    throw ContextError(ContextError::Case::PlatformError,
                       QStringLiteral("The focused field's context cannot be read on this system yet"));
}

} // namespace vorela::capture

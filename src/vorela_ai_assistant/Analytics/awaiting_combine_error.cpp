#include "Analytics/awaiting_combine_error.h"

namespace vorela {
namespace {

QString descriptionOf(const std::exception_ptr& error)
{
    if (!error)
        return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const AwaitingCombineError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

AwaitingCombineError::AwaitingCombineError(Kind kind, std::exception_ptr originalError, QString description)
    : m_kind(kind)
    , m_originalError(std::move(originalError))
    , m_description(std::move(description))
    , m_what(m_description.toUtf8())
{
}

AwaitingCombineError AwaitingCombineError::other(std::exception_ptr originalError)
{
    QString description = descriptionOf(originalError);
    return AwaitingCombineError(Kind::other, std::move(originalError), std::move(description));
}

AwaitingCombineError AwaitingCombineError::timeout()
{
    return AwaitingCombineError(Kind::timeout, nullptr,
                                QStringLiteral("Timeout error on async awaiting of combine function"));
}

AwaitingCombineError AwaitingCombineError::noValue()
{
    return AwaitingCombineError(Kind::noValue, nullptr,
                                QStringLiteral("Publisher completed without emitting any values"));
}

} // namespace vorela

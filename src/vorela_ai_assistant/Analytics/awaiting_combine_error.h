#pragma once

// The error of waiting, from asynchronous code, for the first value of a publisher with a
// time-out: the publisher failed first, no value came in time, or it finished without one.

#include <QByteArray>
#include <QString>

#include <exception>

namespace vorela {

class AwaitingCombineError : public std::exception
{
public:
    enum class Kind { other, timeout, noValue };

    // The publisher failed with `originalError` before giving a value.
    static AwaitingCombineError other(std::exception_ptr originalError);
    static AwaitingCombineError timeout();
    static AwaitingCombineError noValue();

    Kind kind() const { return m_kind; }
    // Set for `other` only.
    std::exception_ptr originalError() const { return m_originalError; }
    // The user-facing text: the original error's own description for `other`.
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    AwaitingCombineError(Kind kind, std::exception_ptr originalError, QString description);

    Kind m_kind;
    std::exception_ptr m_originalError;
    QString m_description;
    QByteArray m_what;
};

} // namespace vorela

// The failures of a rewrite, each with the fixed code and category texts analytics reports.
#pragma once

#include <QString>

#include <exception>
#include <string>

namespace GrammarPolishKit {

class GrammarPolishTransformError : public std::exception
{
public:
    enum class Kind {
        invalidInput, // carries a message
        server, // carries the HTTP status
        unauthorized,
        couldNotRewrite,
        serviceUnavailable,
        invalidRequest,
        rateLimited,
        network,
        timeout,
        invalidResponse,
        emptyResponse,
    };

    explicit GrammarPolishTransformError(Kind kind);
    static GrammarPolishTransformError invalidInput(QString message);
    static GrammarPolishTransformError server(int status);

    Kind kind() const { return m_kind; }
    // For invalidInput.
    const QString& message() const { return m_message; }
    // For server.
    int status() const { return m_status; }

    QString code() const;
    QString category() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    // Same case and, for the two cases with a value, the same value.
    friend bool operator==(const GrammarPolishTransformError& a, const GrammarPolishTransformError& b);

private:
    Kind m_kind;
    QString m_message;
    int m_status = 0;
    std::string m_what;
};

} // namespace GrammarPolishKit

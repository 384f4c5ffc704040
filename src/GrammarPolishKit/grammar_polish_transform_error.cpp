#include "GrammarPolishKit/grammar_polish_transform_error.h"

#include <array>

namespace GrammarPolishKit {

namespace {

struct Texts
{
    const char* code;
    const char* category;
};

// In case order.
constexpr std::array<Texts, 11> kTexts = {{
    {"invalid_input", "invalid_input"},
    {"server_error", "server"},
    {"unauthorized", "auth"},
    {"could_not_rewrite", "content_refused"},
    {"service_unavailable", "service_unavailable"},
    {"invalid_request", "invalid_request"},
    {"rate_limited", "rate_limit"},
    {"network", "network"},
    {"timeout", "timeout"},
    {"invalid_response", "invalid_response"},
    {"empty_response", "empty_response"},
}};

const Texts& textsOf(GrammarPolishTransformError::Kind kind)
{
    return kTexts[static_cast<std::size_t>(kind)];
}

} // namespace

GrammarPolishTransformError::GrammarPolishTransformError(Kind kind)
    : m_kind(kind)
    , m_what(std::string("GrammarPolishTransformError.") + textsOf(kind).code)
{
}

GrammarPolishTransformError GrammarPolishTransformError::invalidInput(QString message)
{
    GrammarPolishTransformError error(Kind::invalidInput);
    error.m_what += ": " + message.toStdString();
    error.m_message = std::move(message);
    return error;
}

GrammarPolishTransformError GrammarPolishTransformError::server(int status)
{
    GrammarPolishTransformError error(Kind::server);
    error.m_status = status;
    // Appended in two steps: g++ 12 warns falsely about " " + std::to_string() when optimising.
    error.m_what += ' ';
    error.m_what += std::to_string(status);
    return error;
}

QString GrammarPolishTransformError::code() const
{
    return QString::fromLatin1(textsOf(m_kind).code);
}

QString GrammarPolishTransformError::category() const
{
    return QString::fromLatin1(textsOf(m_kind).category);
}

bool operator==(const GrammarPolishTransformError& a, const GrammarPolishTransformError& b)
{
    return a.m_kind == b.m_kind && a.m_message == b.m_message && a.m_status == b.m_status;
}

} // namespace GrammarPolishKit

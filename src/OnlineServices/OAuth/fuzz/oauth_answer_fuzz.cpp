// Any answer of the token endpoint (the first byte picks the HTTP status) and the same bytes as
// the browser's redirect query: each is either refused with GoogleSignInError, whose reason is a
// short name of safe characters, or read into a non-empty access token (an ID token and a profile
// only together), or a non-empty code for a state returned unchanged.
#include "OnlineServices/OAuth/google_oauth_client.h"

#include "Foundation/fuzz/fuzz_support.h"
#include "Foundation/log.h"

#include <cstdint>
#include <memory>

namespace {

using namespace Platform;

void checkReason(const GoogleSignInError& error, const QByteArray& input)
{
    const QString& reason = error.reason();
    if (reason.isEmpty() || reason.size() > 64)
        fdn::fuzz::failWithBytes("refused with an empty or long reason", input);
    for (const QChar c : reason)
        if (!(c.unicode() < 128 && (c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'-')))
            fdn::fuzz::failWithBytes("refused with a reason of unsafe characters", input);
}

const QByteArray state = QByteArrayLiteral("s7Hq2");

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every refusal is logged: keep only critical records.
    fdn::LoggingSystem::bootstrap(
        [](const QString& label) { return std::make_unique<fdn::StreamLogHandler>(label, fdn::LogLevel::critical); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const int statuses[] = {200, 201, 299, 300, 400, 401, 500, 0, -1, 199};
    const int status = statuses[data[0] % std::size(statuses)];
    const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    try {
        const GoogleSignInResult result = readTokenAnswer(status, body, 2048);
        if (status < 200 || status >= 300)
            fdn::fuzz::failWithBytes("an error status was read as tokens", body);
        if (result.accessToken.isEmpty())
            fdn::fuzz::failWithBytes("tokens without an access token", body);
        if ((result.idToken && result.idToken->isEmpty()) || (result.profile && !result.idToken))
            fdn::fuzz::failWithBytes("an empty ID token, or a profile without one", body);
    } catch (const GoogleSignInError& error) {
        checkReason(error, body);
    }

    try {
        const QUrlQuery answer(QString::fromUtf8(body));
        const QString code = codeFrom(answer, state);
        if (code.isEmpty())
            fdn::fuzz::failWithBytes("an empty code", body);
        if (answer.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toLatin1() != state)
            fdn::fuzz::failWithBytes("a code for another state", body);
    } catch (const GoogleSignInError& error) {
        checkReason(error, body);
    }
    return 0;
}

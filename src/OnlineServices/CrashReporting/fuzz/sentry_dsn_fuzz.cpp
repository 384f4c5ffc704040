// Any text as a data source name: refused, or accepted with a scheme, a host, a public key and a
// project id that reach a valid envelope URL, and whose own text parses to the same fields.
#include "Foundation/fuzz/fuzz_support.h"
#include "OnlineServices/CrashReporting/sentry_dsn.h"

#include <cstdint>

using namespace Platform;

namespace {

using fdn::fuzz::fail;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto dsn = SentryDsn::parse(text);
    if (!dsn)
        return 0;
    if (dsn->scheme().isEmpty() || dsn->host().isEmpty() || dsn->publicKey().isEmpty() || dsn->projectId().isEmpty()
        || dsn->text().isEmpty())
        fail("accepted with a missing field", text);

    const QUrl url = dsn->envelopeUrl();
    if (!url.isValid())
        fail("envelope URL not valid", text);
    if (url.scheme() != dsn->scheme() || url.host() != dsn->host() || url.port() != dsn->port())
        fail("envelope URL lost the scheme, host or port", text);
    if (!url.path().endsWith(QStringLiteral("/api/") + dsn->projectId() + QStringLiteral("/envelope/")))
        fail("envelope URL lost the project id", text);
    if (!dsn->authHeader(QStringLiteral("fuzz")).contains(dsn->publicKey().toUtf8()))
        fail("auth header lost the public key", text);

    const auto again = SentryDsn::parse(dsn->text());
    if (!again)
        fail("own text refused", text);
    if (again->text() != dsn->text() || again->scheme() != dsn->scheme() || again->publicKey() != dsn->publicKey()
        || again->host() != dsn->host() || again->port() != dsn->port() || again->projectId() != dsn->projectId()
        || again->envelopeUrl() != url)
        fail("own text parses to other fields", text);
    return 0;
}

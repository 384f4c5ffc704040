// Any text another program opens us with: the link handler either drops it or hands exactly the
// token and state the link's action names to the waiting sign-in. An accepted link rebuilt from
// its parts, each percent-encoded, reads back as the same parts.
#include "AuthenticationModule/authentication_deep_link.h"

#include "Foundation/fuzz/fuzz_support.h"
#include "Foundation/log.h"

#include <QUrl>

#include <cstdint>

namespace {

using fdn::fuzz::fail;

using AuthenticationModule::AuthenticationDeepLinkAction;
using AuthenticationModule::AutoSignInTokenSignal;

QString rebuilt(const AuthenticationDeepLinkAction& action)
{
    const auto encoded = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    return QStringLiteral("vorela://authentication?type=authentication&idToken=%1&userId=%2&state=%3")
        .arg(encoded(action.token), encoded(action.userId), encoded(action.state));
}

bool sameParts(const AuthenticationDeepLinkAction& a, const AuthenticationDeepLinkAction& b)
{
    return a.token == b.token && a.userId == b.userId && a.state == b.state;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every refused link is logged; only a fault should reach the output.
    fdn::LoggingSystem::bootstrap(
        [](const QString& label) { return std::make_unique<fdn::StreamLogHandler>(label, fdn::LogLevel::critical); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString link = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<AuthenticationDeepLinkAction> action = AuthenticationDeepLinkAction::fromUrl(
        QUrl(link, QUrl::StrictMode));

    AuthenticationModule::AuthorisationTokenSubject subject;
    std::optional<AutoSignInTokenSignal> received;
    const fdn::Subscription subscription = subject.subscribe([&received](const AutoSignInTokenSignal& signal) {
        received = signal;
        return true;
    });
    const bool taken = AuthenticationModule::handleAuthenticationDeepLink(link, subject);
    const bool expected = action && !action->token.isEmpty();
    if (taken != expected || received.has_value() != expected)
        fail("the handler and the link's action disagree", link);
    if (!action)
        return 0;
    if (received && *received != AutoSignInTokenSignal::token(action->token, action->state))
        fail("the waiting sign-in received other parts than the link's", link);

    const QString again = rebuilt(*action);
    const std::optional<AuthenticationDeepLinkAction> reread = AuthenticationDeepLinkAction::fromUrl(
        QUrl(again, QUrl::StrictMode));
    if (!reread)
        fail("the rebuilt link is refused", again);
    if (!sameParts(*reread, *action))
        fail("the rebuilt link reads back as other parts", again);
    return 0;
}

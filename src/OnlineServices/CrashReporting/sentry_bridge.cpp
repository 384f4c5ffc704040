#include "OnlineServices/CrashReporting/sentry_bridge.h"

namespace Platform {

void startSentry(SentryClient& client, const std::function<void(SentryOptions&)>& configure)
{
    client.start([&configure](SentryOptions& options) { configure(options); });
}

void setSentryBeforeSendHooks(SentryOptions& options, SentryEventHook eventHook, SentryLogHook logHook,
                              SentrySpanHook spanHook)
{
    options.beforeSend = std::move(eventHook);
    options.beforeSendLog = std::move(logHook);
    options.beforeSendSpan = std::move(spanHook);
}

void captureSentryError(SentryClient& client, const SentryError& error, const SentryScopeBlock& block)
{
    client.captureError(error, block);
}

std::optional<QString> captureSentryMessage(SentryClient& client, const QString& message, const SentryScopeBlock& block)
{
    const SentryId id = client.captureMessage(message, block);
    if (id == SentryId::empty())
        return std::nullopt;
    return id.text();
}

void captureSentryFeedback(SentryClient& client, const QString& message, const std::optional<QString>& name,
                           const std::optional<QString>& email)
{
    client.captureFeedback(SentryFeedback{message, name, email, 1, std::nullopt});
}

} // namespace Platform

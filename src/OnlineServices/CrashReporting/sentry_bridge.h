#pragma once

// The five calls through which the crash-reporting service reaches the client. They keep no
// state and make no decision of their own.

#include "OnlineServices/CrashReporting/sentry_client.h"

namespace Platform {

// Starts the client; `configure` gets the options object before the client runs.
void startSentry(SentryClient& client, const std::function<void(SentryOptions&)>& configure);
// Installs, in this order, the event hook, the log hook and the span hook.
void setSentryBeforeSendHooks(SentryOptions& options, SentryEventHook eventHook, SentryLogHook logHook,
                              SentrySpanHook spanHook);
void captureSentryError(SentryClient& client, const SentryError& error, const SentryScopeBlock& block);
// The event id's text, or none when the client answered with its empty id.
std::optional<QString> captureSentryMessage(SentryClient& client, const QString& message,
                                            const SentryScopeBlock& block);
// Source 1 (the application's own form), no associated event, no attachments.
void captureSentryFeedback(SentryClient& client, const QString& message, const std::optional<QString>& name,
                           const std::optional<QString>& email);

} // namespace Platform

#pragma once

// Links handed to the application (a launch's arguments, a second instance's) on their way to
// what they ask for: each is parsed into a context and run through a chain of handlers, one per
// link domain; an accepted link becomes an output on the processor's stream, which the router
// carries out. Today the only domain is a browser sign-in's token. Nothing here logs or reports
// a link or a token. Main thread.

#include "AuthenticationModule/authentication_deep_link.h"
#include "AuthenticationModule/auto_sign_in_token_provider.h"

#include "Foundation/stream.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QUrl>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vorela {

// Longer links are dropped unread.
inline constexpr qsizetype maxDeepLinkLength = 8 * 1024;

struct ExternalActionInput
{
    QUrl url; // handleURL
};

struct ExternalActionOutput
{
    // authentication(tokenSignIn); the state of the sign-in that opened the page rides along.
    AuthenticationModule::AuthenticationDeepLinkAction authentication;
};

struct DeepLinkContext
{
    std::optional<QUrl> url;
    QMap<QString, QString> params;
};

enum class DeepLinkDomain { authentication };
std::vector<DeepLinkDomain> allDeepLinkDomains();

class DeepLinkHandler
{
public:
    virtual ~DeepLinkHandler() = default;
    // Whether this handler or one after it along `next` accepts the context.
    virtual bool canHandle(const DeepLinkContext& context) const = 0;
    // The output of the first handler along the chain that accepts it.
    virtual QCoro::Task<std::optional<ExternalActionOutput>> handle(DeepLinkContext context) = 0;

    std::shared_ptr<DeepLinkHandler> next;
};

class AuthenticationDeepLinkHandler final : public DeepLinkHandler
{
public:
    bool canHandle(const DeepLinkContext& context) const override;
    QCoro::Task<std::optional<ExternalActionOutput>> handle(DeepLinkContext context) override;

    static std::optional<ExternalActionOutput> accepted(const DeepLinkContext& context);
};

class DeepLinkHandlersChainFactoryError final : public std::runtime_error
{
public:
    DeepLinkHandlersChainFactoryError() : std::runtime_error("cannotCreateRootHandler") {}
};

class DeepLinkHandlersChainFactoryType
{
public:
    virtual ~DeepLinkHandlersChainFactoryType() = default;
    // Throws DeepLinkHandlersChainFactoryError when there is no handler.
    virtual std::shared_ptr<DeepLinkHandler> createRootHandler() = 0;
};

class DeepLinkHandlersChainFactory final : public DeepLinkHandlersChainFactoryType
{
public:
    std::shared_ptr<DeepLinkHandler> createRootHandler() override;
};

class DeepLinkProcessorType
{
public:
    virtual ~DeepLinkProcessorType() = default;
    virtual QCoro::Task<std::optional<ExternalActionOutput>> process(QUrl url) = 0;
};

class DeepLinkProcessor final : public DeepLinkProcessorType
{
public:
    explicit DeepLinkProcessor(std::shared_ptr<DeepLinkHandlersChainFactoryType> handlersChainFactory);
    QCoro::Task<std::optional<ExternalActionOutput>> process(QUrl url) override;

private:
    std::shared_ptr<DeepLinkHandlersChainFactoryType> m_handlersChainFactory;
};

class ExternalActionsProcessor
{
public:
    explicit ExternalActionsProcessor(std::shared_ptr<DeepLinkProcessorType> deepLinkProcessor);

    // The one stream of outputs (unbounded; never finished by the processor). Taken once.
    fdn::AsyncStream<ExternalActionOutput> takeOutputStream();
    QCoro::Task<void> process(ExternalActionInput input);
    // A delivered argument: a link no longer than maxDeepLinkLength is processed; false for
    // anything else (not a link, too long), which is dropped.
    bool handleArgument(const QString& argument);

private:
    std::optional<fdn::AsyncStream<ExternalActionOutput>> m_outputStream;
    fdn::StreamContinuation<ExternalActionOutput> m_continuation;
    std::shared_ptr<DeepLinkProcessorType> m_deepLinkProcessor;
};

class AuthenticationActionsHandler
{
public:
    explicit AuthenticationActionsHandler(std::shared_ptr<AuthenticationModule::AuthorisationTokenSubject> subject);
    // The token goes to the browser sign-in waiting on the subject; the user id is not passed on.
    bool handle(const AuthenticationModule::AuthenticationDeepLinkAction& action);

private:
    std::shared_ptr<AuthenticationModule::AuthorisationTokenSubject> m_subject;
};

class ExternalActionsRouter
{
public:
    // `subject`: the module's "authorisationTokenSubject" in the application.
    explicit ExternalActionsRouter(std::shared_ptr<AuthenticationModule::AuthorisationTokenSubject> subject);
    // True when the action was taken.
    bool route(const ExternalActionOutput& output);

private:
    std::shared_ptr<AuthenticationModule::AuthorisationTokenSubject> m_subject;
    std::unique_ptr<AuthenticationActionsHandler> m_authenticationHandler;
};

} // namespace vorela

#include "Onboarding/Services/external_actions.h"

#include "Foundation/executor.h"
#include "Foundation/task.h"

#include <algorithm>

namespace vorela {

std::vector<DeepLinkDomain> allDeepLinkDomains()
{
    return {DeepLinkDomain::authentication};
}

std::optional<ExternalActionOutput> AuthenticationDeepLinkHandler::accepted(const DeepLinkContext& context)
{
    const auto type = context.params.find(QStringLiteral("type"));
    if (type == context.params.end() || type.value() != QLatin1String("authentication")
        || !context.params.contains(QStringLiteral("idToken")) || !context.params.contains(QStringLiteral("userId")))
        return std::nullopt;
    return ExternalActionOutput{{context.params.value(QStringLiteral("idToken")),
                                 context.params.value(QStringLiteral("userId")),
                                 context.params.value(QStringLiteral("state"))}};
}

bool AuthenticationDeepLinkHandler::canHandle(const DeepLinkContext& context) const
{
    return accepted(context).has_value() || (next && next->canHandle(context));
}

QCoro::Task<std::optional<ExternalActionOutput>> AuthenticationDeepLinkHandler::handle(DeepLinkContext context)
{
    if (auto output = accepted(context))
        co_return output;
    if (!next)
        co_return std::nullopt;
    const auto following = next;
    auto output = co_await following->handle(std::move(context));
    co_return output;
}

std::shared_ptr<DeepLinkHandler> DeepLinkHandlersChainFactory::createRootHandler()
{
    std::vector<DeepLinkDomain> domains = allDeepLinkDomains();
    std::sort(domains.begin(), domains.end());
    std::shared_ptr<DeepLinkHandler> root;
    std::shared_ptr<DeepLinkHandler> last;
    for (const DeepLinkDomain domain : domains) {
        std::shared_ptr<DeepLinkHandler> handler;
        switch (domain) {
        case DeepLinkDomain::authentication:
            handler = std::make_shared<AuthenticationDeepLinkHandler>();
            break;
        }
        if (last)
            last->next = handler;
        else
            root = handler;
        last = handler;
    }
    if (!root)
        throw DeepLinkHandlersChainFactoryError();
    return root;
}

DeepLinkProcessor::DeepLinkProcessor(std::shared_ptr<DeepLinkHandlersChainFactoryType> handlersChainFactory)
    : m_handlersChainFactory(std::move(handlersChainFactory))
{
}

QCoro::Task<std::optional<ExternalActionOutput>> DeepLinkProcessor::process(QUrl url)
{
    std::shared_ptr<DeepLinkHandler> root;
    try {
        root = m_handlersChainFactory->createRootHandler();
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    DeepLinkContext context{url, AuthenticationModule::deepLinkParameters(url)};
    if (!root->canHandle(context))
        co_return std::nullopt;
    co_await fdn::resumeOn(fdn::mainExecutor());
    auto output = co_await root->handle(std::move(context));
    co_return output;
}

ExternalActionsProcessor::ExternalActionsProcessor(std::shared_ptr<DeepLinkProcessorType> deepLinkProcessor)
    : m_deepLinkProcessor(std::move(deepLinkProcessor))
{
    auto [stream, continuation] = fdn::makeStream<ExternalActionOutput>();
    m_outputStream.emplace(std::move(stream));
    m_continuation = std::move(continuation);
}

fdn::AsyncStream<ExternalActionOutput> ExternalActionsProcessor::takeOutputStream()
{
    fdn::AsyncStream<ExternalActionOutput> stream = m_outputStream ? std::move(*m_outputStream)
                                                                   : fdn::AsyncStream<ExternalActionOutput>();
    m_outputStream.reset();
    return stream;
}

QCoro::Task<void> ExternalActionsProcessor::process(ExternalActionInput input)
{
    // The processor and its stream outlive the task: the delegate keeps them for the process.
    const auto processor = m_deepLinkProcessor;
    const auto output = co_await processor->process(std::move(input.url));
    if (output)
        m_continuation.yield(*output);
}

bool ExternalActionsProcessor::handleArgument(const QString& argument)
{
    if (argument.size() > maxDeepLinkLength || !argument.contains(QLatin1String("://")))
        return false;
    // Not a coroutine itself: the link lives in process()'s own frame.
    fdn::spawn(fdn::mainExecutor(),
               [this, url = QUrl(argument, QUrl::StrictMode)]() { return process(ExternalActionInput{url}); });
    return true;
}

AuthenticationActionsHandler::AuthenticationActionsHandler(
    std::shared_ptr<AuthenticationModule::AuthorisationTokenSubject> subject)
    : m_subject(std::move(subject))
{
}

bool AuthenticationActionsHandler::handle(const AuthenticationModule::AuthenticationDeepLinkAction& action)
{
    return AuthenticationModule::handleAuthenticationDeepLink(action, *m_subject);
}

ExternalActionsRouter::ExternalActionsRouter(std::shared_ptr<AuthenticationModule::AuthorisationTokenSubject> subject)
    : m_subject(std::move(subject))
{
}

bool ExternalActionsRouter::route(const ExternalActionOutput& output)
{
    if (!m_authenticationHandler) {
        m_authenticationHandler = std::make_unique<AuthenticationActionsHandler>(m_subject);
    }
    return m_authenticationHandler->handle(output.authentication);
}

} // namespace vorela

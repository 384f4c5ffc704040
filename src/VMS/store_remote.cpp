#include "VMS/store_remote.h"

#include "Foundation/attempt.h"
#include "Foundation/json.h"
#include "VMSCore/plain_values.h"

#include <exception>

namespace vms {

namespace {

QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VMSNetworking::HTTPService::RequestError& requestError) {
        return requestError.localizedDescription().value_or(QStringLiteral("request failed with status ")
                                                            + QString::number(requestError.statusCode()));
    } catch (const fdn::DecodingError& decodingError) {
        return decodingError.fullDescription();
    } catch (const InvalidLocaleIdentifierError& localeError) {
        return QStringLiteral("invalid locale identifier: ") + localeError.identifier();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

bool isDecodingError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const fdn::DecodingError&) {
        return true;
    } catch (const InvalidLocaleIdentifierError&) {
        // A voice of the answer carries a locale that is none: the answer does not decode.
        return true;
    } catch (...) {
        return false;
    }
}

void reportFailure(VMSStoreLogging* logger, const std::exception_ptr& error, const QString& scopeKey,
                   const QString& scopeValue)
{
    if (!logger)
        return;
    const QString description = describe(error);
    QVariantMap metadata;
    metadata.insert(QStringLiteral("error"), description);
    metadata.insert(QStringLiteral("errorDescription"), description);
    metadata.insert(scopeKey, scopeValue);
    const QString message = isDecodingError(error) ? QStringLiteral("Failed to decode data from remote")
                                                   : QStringLiteral("Failed to load data from remote");
    logger->error(message, metadata, std::nullopt, QStringLiteral("VMS"));
}

QString quotedScopeIDs(const QList<VMSScope>& scopes)
{
    QStringList quoted;
    for (const auto& scope : scopes)
        quoted.append(QLatin1Char('"') + scope.rawValue() + QLatin1Char('"'));
    return quoted.join(QStringLiteral(", "));
}

} // namespace

VMSStoreRemote::VMSStoreRemote(const VMSNetworking::VMSAPI* api, VMSStoreLogging* logger) : m_api(api), m_logger(logger)
{
}

QCoro::Task<std::optional<QList<VMSVoice>>> VMSStoreRemote::loadFromRemote(VMSScope scope, bool hasCurrentUser) const
{
    const bool personal = scope == personalScope();
    if (personal && !hasCurrentUser)
        co_return std::nullopt;
    std::exception_ptr failure;
    try {
        QList<VMSVoice> voices;
        if (personal)
            voices = co_await m_api->personal().voices();
        else
            voices = co_await m_api->voices(scope);
        co_return voices;
    } catch (...) {
        failure = std::current_exception();
    }
    reportFailure(m_logger, failure, QStringLiteral("scopeID"), scope.rawValue());
    co_return std::nullopt;
}

QCoro::Task<QHash<VMSScope, QList<VMSVoice>>> VMSStoreRemote::loadFromRemote(QList<VMSScope> scopes,
                                                                             bool hasCurrentUser) const
{
    QList<VMSScope> publicScopes;
    for (const auto& scope : scopes) {
        if (!(scope == personalScope()))
            publicScopes.append(scope);
    }
    const bool withPersonal = publicScopes.size() != scopes.size();
    QHash<VMSScope, QList<VMSVoice>> result;
    auto voicesCall = [&] { return m_api->voices(publicScopes); };
    auto voicesAttempt = co_await fdn::attempt(voicesCall);
    std::exception_ptr failure = std::move(voicesAttempt).into(result);
    if (failure) {
        reportFailure(m_logger, failure, QStringLiteral("scopeIDs"), quotedScopeIDs(scopes));
        std::rethrow_exception(failure);
    }
    if (withPersonal) {
        const auto personal = co_await loadFromRemote(personalScope(), hasCurrentUser);
        if (personal)
            result.insert(personalScope(), *personal);
    }
    co_return result;
}

QCoro::Task<std::optional<QHash<VMSScope, QList<VMSVoice>>>> VMSStoreRemote::loadFromRemoteOrNil(
    QList<VMSScope> scopes, bool hasCurrentUser) const
{
    std::optional<QHash<VMSScope, QList<VMSVoice>>> result;
    try {
        result = co_await loadFromRemote(std::move(scopes), hasCurrentUser);
    } catch (...) {
        result.reset();
    }
    co_return result;
}

} // namespace vms

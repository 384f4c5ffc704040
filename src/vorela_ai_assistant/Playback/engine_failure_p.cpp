#include "Playback/engine_failure_p.h"

#include "PlayerEngine/audio_player_engine.h"

#include "Foundation/errors.h"
#include "Foundation/http.h"
#include "Foundation/json.h"
#include "Foundation/type_name.h"
#include "Tessaline/speech_types.h"

#include <typeinfo>

namespace vorela::playback {

bool isBuiltInEngineCancellation(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const fdn::CancellationError&) {
        return true;
    } catch (const fdn::HttpError& e) {
        return e.networkError() == QNetworkReply::OperationCanceledError;
    } catch (const Tessaline::SpeechError& e) {
        return e.kind() == Tessaline::SpeechError::Kind::synthesisCancelledByUser;
    } catch (...) {
    }
    return false;
}

EngineFailureKind builtInEngineFailure(const std::exception_ptr& error)
{
    if (!error)
        return EngineFailureKind::other;
    try {
        std::rethrow_exception(error);
    } catch (const fdn::HttpError& e) {
        // No HTTP response: connectivity, time-out, host and TLS failures may pass on another
        // engine; authentication and client-certificate failures are the client's.
        switch (e.networkError()) {
        case QNetworkReply::OperationCanceledError:
            return EngineFailureKind::other;
        case QNetworkReply::AuthenticationRequiredError:
        case QNetworkReply::ProxyAuthenticationRequiredError:
            return EngineFailureKind::rejected;
        default:
            break;
        }
        return e.kind() == fdn::HttpError::Kind::invalidRequest ? EngineFailureKind::other
                                                                : EngineFailureKind::transient;
    } catch (const fdn::TimeoutError&) {
        return EngineFailureKind::transient;
    } catch (const fdn::DecodingError&) {
        return EngineFailureKind::transient;
    } catch (const Tessaline::SpeechError& e) {
        using Kind = Tessaline::SpeechError::Kind;
        return e.kind() == Kind::synthesisCancelledByUser || e.kind() == Kind::languageNotSupported
            ? EngineFailureKind::other
            : EngineFailureKind::transient;
    } catch (const speech::AudioPlayerEngineError&) {
        // The segment player's own failures: undecodable audio, a stream without audio.
        return EngineFailureKind::transient;
    } catch (...) {
    }
    return EngineFailureKind::other;
}

QString shortErrorTypeName(const std::exception_ptr& error)
{
    if (!error)
        return QStringLiteral("unknown");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        QString name = fdn::demangled(typeid(e).name());
        const qsizetype colon = name.lastIndexOf(QLatin1String("::"));
        return colon >= 0 ? name.mid(colon + 2) : name;
    } catch (...) {
    }
    return QStringLiteral("unknown");
}

bool EngineErrorRules::isCancellation(const std::exception_ptr& error) const
{
    if (!error)
        return false;
    if (m_isCancellation && m_isCancellation(error))
        return true;
    return isBuiltInEngineCancellation(error);
}

EngineFailureKind EngineErrorRules::classify(const std::exception_ptr& error) const
{
    if (!error)
        return EngineFailureKind::other;
    if (m_classify)
        if (const std::optional<EngineFailureKind> kind = m_classify(error))
            return *kind;
    return builtInEngineFailure(error);
}

} // namespace vorela::playback

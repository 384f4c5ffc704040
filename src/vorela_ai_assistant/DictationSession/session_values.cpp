#include "DictationSession/session_values.h"

#include <QHashFunctions>

namespace vorela {

SessionID SessionID::make()
{
    return SessionID{QUuid::createUuid()};
}

QString shortUuid(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).left(8).toUpper();
}

QString SessionID::shortForm() const
{
    return shortUuid(rawValue);
}

SessionErrorValue::SessionErrorValue(std::exception_ptr error) : m_error(std::move(error))
{
    if (!m_error)
        return;
    try {
        std::rethrow_exception(m_error);
    } catch (const std::exception& e) {
        m_text = QString::fromUtf8(e.what());
    } catch (...) {
        m_text = QStringLiteral("unknown error");
    }
}

const std::vector<SessionStartBlock>& allSessionStartBlocks()
{
    static const std::vector<SessionStartBlock> all{SessionStartBlock::secureInput,
                                                    SessionStartBlock::microphonePermissionDenied};
    return all;
}

std::size_t EffectLane::hash() const
{
    std::size_t seed = ::qHash(static_cast<int>(kind), 0);
    if (id)
        seed = ::qHash(id->rawValue, seed);
    return seed;
}

std::optional<SessionID> SessionEvent::sessionID() const
{
    return std::visit(
        [](const auto& event) -> std::optional<SessionID> {
            if constexpr (requires { event.id; })
                return event.id;
            else
                return std::nullopt;
        },
        m_value);
}

std::optional<SessionID> SessionEffect::sessionID() const
{
    return std::visit(
        [](const auto& effect) -> std::optional<SessionID> {
            using Case = std::decay_t<decltype(effect)>;
            if constexpr (std::is_same_v<Case, ArmEditCapture>)
                return std::nullopt;
            else if constexpr (requires { effect.id; })
                return effect.id;
            else
                return std::nullopt;
        },
        m_value);
}

EffectLane SessionEffect::lane() const
{
    return std::visit(
        [](const auto& effect) -> EffectLane {
            using Case = std::decay_t<decltype(effect)>;
            if constexpr (std::is_same_v<Case, BeginPreroll> || std::is_same_v<Case, ReleaseRecorder>)
                return EffectLane::recorder();
            else if constexpr (std::is_same_v<Case, ArmWatchdog> || std::is_same_v<Case, DisarmWatchdog>)
                return EffectLane::watchdog(effect.id);
            else if constexpr (std::is_same_v<Case, PlaySound> || std::is_same_v<Case, ArmEditCapture>)
                return EffectLane::telemetry();
            else if constexpr (std::is_same_v<Case, SetLastTranscription>)
                return EffectLane::projection();
            else
                return EffectLane::session(effect.id);
        },
        m_value);
}

bool SessionEffect::isPreemptive() const
{
    return std::holds_alternative<AbortLaunch>(m_value) || std::holds_alternative<AbortStop>(m_value);
}

} // namespace vorela

std::size_t std::hash<vorela::SessionID>::operator()(const vorela::SessionID& id) const noexcept
{
    return ::qHash(id.rawValue, 0);
}

#include "VoiceKit/voice_observable.h"

namespace voicekit {

VoiceObservable::VoiceObservable(QString itemID, QStringList involvedCollections, std::optional<VoiceFilter> filter)
    : m_itemID(std::move(itemID))
    , m_involvedCollections(std::move(involvedCollections))
    , m_filter(std::move(filter))
{
}

std::shared_ptr<VoiceObservable> VoiceObservable::placeholder()
{
    return std::make_shared<VoiceObservable>(QStringLiteral("*"), QStringList(), std::nullopt);
}

fdn::Subscription VoiceObservable::objectWillChange(std::function<void()> handler)
{
    return m_objectWillChange.subscribe([handler = std::move(handler)](const std::monostate&) { handler(); });
}

} // namespace voicekit

#include "MainShellPages/grammar_polish_remote_gate.h"

#include "Telemetry/remote_features.h"

namespace vorela {

GrammarPolishRemoteGate::GrammarPolishRemoteGate(std::shared_ptr<RemoteFeatures> features)
    : m_features(std::move(features))
    , m_context(std::make_unique<QObject>())
{
}

GrammarPolishRemoteGate::~GrammarPolishRemoteGate() = default;

bool GrammarPolishRemoteGate::isEnabled()
{
    return m_features->value(RemoteFeatures::grammarPolishEnabled);
}

bool GrammarPolishRemoteGate::isAmbientRailEnabled()
{
    return m_features->value(RemoteFeatures::grammarPolishAmbientRailEnabled);
}

fdn::AsyncStream<bool> GrammarPolishRemoteGate::flagChanges()
{
    auto [stream, continuation] = fdn::makeStream<bool>(fdn::Buffering::unbounded());
    continuation.yield(isEnabled());
    std::weak_ptr<RemoteFeatures> weak = m_features;
    auto subscription = std::make_shared<fdn::Subscription>(m_features->valuesSource()->featuresRefreshPublisher().sink(
        m_context.get(), [weak, continuation](const FeaturesRefreshEvent&) {
            if (auto features = weak.lock())
                continuation.yield(features->value(RemoteFeatures::grammarPolishEnabled));
        }));
    continuation.onTermination([subscription](fdn::Termination) mutable { subscription.reset(); });
    return std::move(stream);
}

} // namespace vorela

#pragma once
// The remote flags of grammar polish: whether it is offered at all and whether its ambient rail
// (and with it the show-on-hover option) is, with a stream that tells when they may have changed.

#include "Foundation/container.h"
#include "Foundation/stream.h"

#include <QObject>

#include <memory>

namespace vorela {

class RemoteFeatures;

// Main thread.
class GrammarPolishRemoteGating
{
public:
    virtual ~GrammarPolishRemoteGating() = default;
    // "macos_grammar_polish_enabled"; false without a Boolean value.
    virtual bool isEnabled() = 0;
    // "macos_grammar_polish_ambient_rail_enabled"; false without a Boolean value.
    virtual bool isAmbientRailEnabled() = 0;
    // isEnabled() at once, then again after every refresh of the remote flags; unbounded.
    // Ending the stream ends its subscription.
    virtual fdn::AsyncStream<bool> flagChanges() = 0;
    fdn::AsyncStream<bool> availabilityUpdates() { return flagChanges(); }
};

// Over the program's remote-flag values.
class GrammarPolishRemoteGate final : public GrammarPolishRemoteGating
{
public:
    explicit GrammarPolishRemoteGate(std::shared_ptr<RemoteFeatures> features);
    ~GrammarPolishRemoteGate() override;

    bool isEnabled() override;
    bool isAmbientRailEnabled() override;
    fdn::AsyncStream<bool> flagChanges() override;

private:
    std::shared_ptr<RemoteFeatures> m_features;
    // Refresh events arrive on the flag client's thread and are read on this one.
    std::unique_ptr<QObject> m_context;
};

// Registered by the composition root.
inline const fdn::Key<GrammarPolishRemoteGating> grammarPolishRemoteGateKey{
    QStringLiteral("grammarPolishRemoteGate"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela

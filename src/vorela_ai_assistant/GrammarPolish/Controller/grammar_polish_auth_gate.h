#pragma once
// The signed-in user grammar polish follows: the non-anonymous user's id now, and as a stream.
// Main thread.

#include "Foundation/stream.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {
class CurrentUserObservingService;
}

namespace vorela::grammarpolish {

class GrammarPolishAuthGating
{
public:
    virtual ~GrammarPolishAuthGating() = default;
    // None while nobody or an anonymous user is signed in.
    virtual std::optional<QString> currentUserId() = 0;
    // The present id first, then one per published user; unbounded. Ending it ends the follow.
    virtual fdn::AsyncStream<std::optional<QString>> userIdStream() = 0;
};

class GrammarPolishAuthGate final : public GrammarPolishAuthGating
{
public:
    // Asked at each call.
    using Resolver = std::function<std::shared_ptr<CurrentUserObservingService>()>;
    explicit GrammarPolishAuthGate(Resolver authResolver);

    std::optional<QString> currentUserId() override;
    fdn::AsyncStream<std::optional<QString>> userIdStream() override;

private:
    Resolver m_authResolver;
};

} // namespace vorela::grammarpolish

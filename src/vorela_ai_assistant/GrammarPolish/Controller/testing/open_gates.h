#pragma once
// Gates for running the controller on a desktop without the flag service or a sign-in: the
// remote flag on, one user signed in for good.

#include "GrammarPolish/Controller/grammar_polish_auth_gate.h"
#include "MainShellPages/grammar_polish_remote_gate.h"

#include <vector>

namespace vorela::grammarpolish::testing {

class StaticRemoteGate final : public GrammarPolishRemoteGating
{
public:
    explicit StaticRemoteGate(bool ambientRail) : m_ambientRail(ambientRail) {}
    bool isEnabled() override { return true; }
    bool isAmbientRailEnabled() override { return m_ambientRail; }
    fdn::AsyncStream<bool> flagChanges() override
    {
        auto [stream, continuation] = fdn::makeStream<bool>(fdn::Buffering::unbounded());
        continuation.yield(true);
        m_streams.push_back(continuation);
        return std::move(stream);
    }

private:
    const bool m_ambientRail;
    // Kept so that the streams stay open.
    std::vector<fdn::StreamContinuation<bool>> m_streams;
};

class SignedInGate final : public GrammarPolishAuthGating
{
public:
    explicit SignedInGate(QString userId) : m_userId(std::move(userId)) {}
    std::optional<QString> currentUserId() override { return m_userId; }
    fdn::AsyncStream<std::optional<QString>> userIdStream() override
    {
        auto [stream, continuation] = fdn::makeStream<std::optional<QString>>(fdn::Buffering::unbounded());
        continuation.yield(m_userId);
        m_streams.push_back(continuation);
        return std::move(stream);
    }

private:
    const QString m_userId;
    std::vector<fdn::StreamContinuation<std::optional<QString>>> m_streams;
};

// A settings stream that gives one value and stays open.
template<typename T>
fdn::AsyncStream<T> once(T value)
{
    auto [stream, continuation] = fdn::makeStream<T>(fdn::Buffering::unbounded());
    continuation.yield(std::move(value));
    return std::move(stream);
}

} // namespace vorela::grammarpolish::testing

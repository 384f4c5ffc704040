#pragma once

// The poll thread of one session: converge on the witnessed field within 2 s, then watch the
// region between the bookends every 500 ms until the host finalizes, the window runs out, or the
// field, its element or its application goes away. The reads sit behind PollTicks so the loop's
// decisions can be driven without a desktop.

#include "oracle_core/capture_session.h"
#include "oracle_core/element_access.h"

#include <chrono>
#include <memory>

namespace oracle_core::detail {

inline constexpr std::string_view kPollThreadName = "oracle-capture-poll";

struct WatchedSource
{
    CaptureValueSourceKind kind = CaptureValueSourceKind::direct;
    AxElement focused;
    AxElement candidate;
    std::int32_t pid = 0;
    std::string prefix;
    std::string suffix;
    // The target as first seen, so a reused process id reads as the application gone.
    std::optional<RunningProcess> process;
};

struct ConvergeOutcome
{
    enum class Kind { untrusted, noMatch, match };
    Kind kind = Kind::noMatch;
    std::optional<WatchedSource> source;
};

struct TickObservation
{
    enum class Kind { appGone, skipped, region, bookendMissing, valueGone, oversized, readError, failed };
    Kind kind = Kind::skipped;
    std::string region;
    bool invalidElement = false;
};

// One converge attempt and one watch observation. May throw: the loop contains it.
class PollTicks
{
public:
    virtual ~PollTicks() = default;
    virtual ConvergeOutcome converge(const PollContext& context) = 0;
    virtual TickObservation watch(const WatchedSource& source) = 0;
};

// The ticks over the accessibility kit.
class ElementPollTicks final : public PollTicks
{
public:
    ElementPollTicks(std::shared_ptr<ElementAccess> access, std::int32_t ownPid);
    ConvergeOutcome converge(const PollContext& context) override;
    TickObservation watch(const WatchedSource& source) override;

private:
    std::optional<AxElement> scopedLeaf(const AxElement& focused) const;
    bool frontmostIsOwn() const;

    std::shared_ptr<ElementAccess> m_access;
    std::int32_t m_ownPid;
};

struct PollTiming
{
    std::chrono::milliseconds convergeWindow{2'000};
    std::chrono::milliseconds cadence{500};
};

// The whole life of the poll thread, on the calling thread.
void runPoll(const std::shared_ptr<CaptureSession>& session, const PollContext& context, PollTicks& ticks,
             PollTiming timing = {});

// Starts a detached thread named "oracle-capture-poll" per session.
PollStarter pollThreadStarter(std::shared_ptr<PollTicks> ticks, PollTiming timing = {});

} // namespace oracle_core::detail

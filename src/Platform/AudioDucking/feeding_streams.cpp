#include "Platform/AudioDucking/feeding_streams.h"

#include <algorithm>

namespace Platform {
namespace {

class Walk
{
public:
    explicit Walk(const SoundRoutes& routes) : m_routes(routes) {}

    void source(std::uint32_t index)
    {
        if (index == SoundRoutes::none || !m_sources.insert(index).second)
            return;
        const auto found = std::find_if(m_routes.sources.begin(), m_routes.sources.end(),
                                        [&](const SoundRoutes::Source& s) { return s.index == index; });
        if (found == m_routes.sources.end())
            return;
        sink(found->monitorOfSink);
        // A filter source (remapped, echo cancelled) reads a master source through a record
        // stream of its module. A device's own module (a sound card's) records nothing.
        readsOf(found->ownerModule);
    }

    void sink(std::uint32_t index)
    {
        if (index == SoundRoutes::none || !m_sinks.insert(index).second)
            return;
        for (const SoundRoutes::SinkInput& input : m_routes.sinkInputs) {
            if (input.sink != index)
                continue;
            if (input.ownerModule == SoundRoutes::none) {
                // A program that records plays what it heard, cleaned or not; one that only
                // plays adds its own sound.
                if (programReads(input.pid))
                    m_feeding.insert(input.index);
                continue;
            }
            m_feeding.insert(input.index);
            // A loopback plays what its module records; a filter sink's module plays what reaches
            // its own sink.
            readsOf(input.ownerModule);
            for (const SoundRoutes::Sink& own : m_routes.sinks) {
                if (own.ownerModule == input.ownerModule)
                    sink(own.index);
            }
        }
    }

    std::set<std::uint32_t> feeding() const { return m_feeding; }

private:
    // Whether program `pid` records, the sources it records walked.
    bool programReads(long long pid)
    {
        bool reads = false;
        for (const SoundRoutes::SourceOutput& output : m_routes.sourceOutputs) {
            if (pid >= 0 && output.pid == pid && output.ownerModule == SoundRoutes::none) {
                reads = true;
                source(output.source);
            }
        }
        return reads;
    }

    void readsOf(std::uint32_t module)
    {
        if (module == SoundRoutes::none)
            return;
        for (const SoundRoutes::SourceOutput& output : m_routes.sourceOutputs) {
            if (output.ownerModule == module)
                source(output.source);
        }
    }

    const SoundRoutes& m_routes;
    std::set<std::uint32_t> m_sources;
    std::set<std::uint32_t> m_sinks;
    std::set<std::uint32_t> m_feeding;
};

} // namespace

std::set<std::uint32_t> sinkInputsFeedingCapture(const SoundRoutes& routes, long long pid)
{
    Walk walk(routes);
    for (const SoundRoutes::SourceOutput& output : routes.sourceOutputs) {
        if (output.pid == pid && output.ownerModule == SoundRoutes::none)
            walk.source(output.source);
    }
    return walk.feeding();
}

} // namespace Platform

#pragma once
// Which playback streams carry the sound of the microphone we record: a loopback from a real
// microphone into a sink whose monitor (or a source remapped from it) is the one recorded, the
// playback of a filter sink on that path (noise suppression by a module), or the playback of a
// program on that path that records sound itself (noise suppression by a program). Lowering them
// would lower what we record. A program that only plays, music into that sink too, carries none
// of the microphone.

#include <cstdint>
#include <set>
#include <vector>

namespace Platform {

// The sound server's objects as far as they route sound, each with the module that made it
// (noModule for a program's stream or a device of its own).
struct SoundRoutes
{
    static constexpr std::uint32_t none = 0xffffffffu;

    struct Source
    {
        std::uint32_t index = none;
        std::uint32_t monitorOfSink = none;
        std::uint32_t ownerModule = none;
    };
    struct Sink
    {
        std::uint32_t index = none;
        std::uint32_t ownerModule = none;
    };
    struct SinkInput
    {
        std::uint32_t index = none;
        std::uint32_t sink = none;
        std::uint32_t ownerModule = none;
        // The program's process; -1 for a module's stream or when the program does not say.
        long long pid = -1;
    };
    struct SourceOutput
    {
        std::uint32_t source = none;
        std::uint32_t ownerModule = none;
        long long pid = -1;
    };

    std::vector<Source> sources;
    std::vector<Sink> sinks;
    std::vector<SinkInput> sinkInputs;
    std::vector<SourceOutput> sourceOutputs;
};

// The sink inputs made by modules, or by programs that record, whose sound reaches a source that
// process `pid` records from.
std::set<std::uint32_t> sinkInputsFeedingCapture(const SoundRoutes& routes, long long pid);

} // namespace Platform

#pragma once

// Shared pieces of the tap tests: readable internal events, tap events and stream draining.

#include "ShortcutsKit/event_tap_context.h"
#include "ShortcutsKit/internal_event.h"
#include "ShortcutsKit/tap_event.h"

#include "Foundation/stream.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

#include <ostream>
#include <string>
#include <vector>

namespace ShortcutsKit {

inline void PrintTo(const InternalEvent& event, std::ostream* out)
{
    const auto ts = [](const std::optional<std::uint64_t>& t) { return t ? std::to_string(*t) : std::string("nil"); };
    std::visit(
        [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, InternalEvent::ObservedNonModifierKeyDown>)
            *out << "observed(" << e.keyCode << ", " << e.carbonModifiers << ", " << e.rawFlags << ")";
        else if constexpr (std::is_same_v<T, InternalEvent::KeyDown>)
            *out << "keyDown(" << e.keyCode << ", " << e.carbonModifiers << ", " << e.rawFlags << ", "
                 << ts(e.eventTimestampNs) << ")";
        else if constexpr (std::is_same_v<T, InternalEvent::KeyUp>)
            *out << "keyUp(" << e.keyCode << ", " << e.carbonModifiers << ", " << e.rawFlags << ", "
                 << ts(e.eventTimestampNs) << ")";
        else if constexpr (std::is_same_v<T, InternalEvent::FlagsChanged>)
            *out << "flagsChanged(" << e.rawFlags << ", " << e.keyCode << ", " << ts(e.eventTimestampNs) << ")";
        else
            *out << "carbonHotKey(" << e.keyCode << ", " << e.carbonModifiers << ")";
        },
        event.payload());
}

namespace testing {

// A tap port that only remembers whether it is on.
class FakePort final : public TapPort
{
public:
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    bool isEnabled() const override { return m_enabled; }

private:
    bool m_enabled = false;
};

inline TapEvent keyEvent(TapEventType type, int keyCode, std::uint64_t flags = 0, std::int64_t pid = 0,
                         bool autorepeat = false, std::uint64_t timestampNs = 0)
{
    TapEvent event{type};
    event.keyCode = keyCode;
    event.flags = flags;
    event.sourcePid = pid;
    event.autorepeat = autorepeat;
    event.timestampNs = timestampNs;
    return event;
}

using fdn::testing::drain;

inline std::vector<InternalEvent> drainNow(fdn::AsyncStream<InternalEvent>& stream)
{
    return fdn::testing::runTask(drain(stream));
}

} // namespace testing
} // namespace ShortcutsKit

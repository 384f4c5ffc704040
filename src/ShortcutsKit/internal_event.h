#pragma once

// What the event taps and the hot-key path hand to the shortcut service: one value per key
// event, carried over an unbounded stream from the tap threads to the main thread.

#include <cstdint>
#include <optional>
#include <variant>

namespace ShortcutsKit {

class InternalEvent
{
public:
    // A key pressed while modifiers are down or a standalone modifier tap is pending; comes
    // right before that key's keyDown.
    struct ObservedNonModifierKeyDown
    {
        int keyCode;
        int carbonModifiers;
        std::uint64_t rawFlags;
        friend bool operator==(const ObservedNonModifierKeyDown&, const ObservedNonModifierKeyDown&) = default;
    };
    // `rawFlags` is the event's flag word unchanged; `eventTimestampNs` is absent when the
    // event carried 0.
    struct KeyDown
    {
        int keyCode;
        int carbonModifiers;
        std::uint64_t rawFlags;
        std::optional<std::uint64_t> eventTimestampNs;
        friend bool operator==(const KeyDown&, const KeyDown&) = default;
    };
    struct KeyUp
    {
        int keyCode;
        int carbonModifiers;
        std::uint64_t rawFlags;
        std::optional<std::uint64_t> eventTimestampNs;
        friend bool operator==(const KeyUp&, const KeyUp&) = default;
    };
    struct FlagsChanged
    {
        std::uint64_t rawFlags;
        int keyCode;
        std::optional<std::uint64_t> eventTimestampNs;
        friend bool operator==(const FlagsChanged&, const FlagsChanged&) = default;
    };
    struct CarbonHotKeyPressed
    {
        int keyCode;
        int carbonModifiers;
        bool secureInputActiveAtClaim;
        friend bool operator==(const CarbonHotKeyPressed&, const CarbonHotKeyPressed&) = default;
    };
    struct CarbonHotKeyReleased
    {
        int keyCode;
        int carbonModifiers;
        bool secureInputActiveAtClaim;
        friend bool operator==(const CarbonHotKeyReleased&, const CarbonHotKeyReleased&) = default;
    };

    using Payload = std::variant<ObservedNonModifierKeyDown, KeyDown, KeyUp, FlagsChanged, CarbonHotKeyPressed,
                                 CarbonHotKeyReleased>;

    InternalEvent(Payload payload) : payload_(payload) {}

    static InternalEvent observedNonModifierKeyDown(int keyCode, int carbonModifiers, std::uint64_t rawFlags)
    {
        return InternalEvent(ObservedNonModifierKeyDown{keyCode, carbonModifiers, rawFlags});
    }
    static InternalEvent keyDown(int keyCode, int carbonModifiers, std::uint64_t rawFlags,
                                 std::optional<std::uint64_t> eventTimestampNs)
    {
        return InternalEvent(KeyDown{keyCode, carbonModifiers, rawFlags, eventTimestampNs});
    }
    static InternalEvent keyUp(int keyCode, int carbonModifiers, std::uint64_t rawFlags,
                               std::optional<std::uint64_t> eventTimestampNs)
    {
        return InternalEvent(KeyUp{keyCode, carbonModifiers, rawFlags, eventTimestampNs});
    }
    static InternalEvent flagsChanged(std::uint64_t rawFlags, int keyCode,
                                      std::optional<std::uint64_t> eventTimestampNs)
    {
        return InternalEvent(FlagsChanged{rawFlags, keyCode, eventTimestampNs});
    }
    static InternalEvent carbonHotKeyPressed(int keyCode, int carbonModifiers, bool secureInputActiveAtClaim)
    {
        return InternalEvent(CarbonHotKeyPressed{keyCode, carbonModifiers, secureInputActiveAtClaim});
    }
    static InternalEvent carbonHotKeyReleased(int keyCode, int carbonModifiers, bool secureInputActiveAtClaim)
    {
        return InternalEvent(CarbonHotKeyReleased{keyCode, carbonModifiers, secureInputActiveAtClaim});
    }

    const Payload& payload() const { return payload_; }
    // The payload of case T, or null.
    template<typename T>
    const T* as() const
    {
        return std::get_if<T>(&payload_);
    }

    friend bool operator==(const InternalEvent&, const InternalEvent&) = default;

private:
    Payload payload_;
};

} // namespace ShortcutsKit

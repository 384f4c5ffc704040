#pragma once
// Lowering the sound of other programs while the microphone records. On this desktop that is
// each playing stream of another process (new ones too), never the device: the user's own
// volume stays theirs, and our own prompts stay audible.

namespace Platform {

class OutputDucker
{
public:
    virtual ~OutputDucker() = default;

    // Lowers every other program's stream to `level` (0...1) of its volume, or mutes it, and
    // keeps doing so for streams that start until restore(). False when the sound server could
    // not be reached: then nothing was changed. Blocks a bounded time.
    virtual bool duck(float level, bool mute) = 0;
    // Gives every stream ducked here its volume or mute state back; a stream that ended meanwhile
    // gets it back in what the server remembers for its program. Blocks a bounded time.
    virtual void restore() = 0;
    // Gives back what earlier runs of the program left lowered (their journals); for start-up,
    // before any duck.
    virtual void restoreLeftovers() = 0;
};

} // namespace Platform

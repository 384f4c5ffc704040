// Samples waiting to form whole frames: circular storage allocated once, grown by doubling.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace VADKit {

struct SampleRingBuffer
{
    // Its length is the capacity.
    std::vector<float> storage;
    int64_t readIndex = 0;
    int64_t writeIndex = 0;
    int64_t count = 0;
    // Reused for every frame handed to the model.
    std::vector<float> frameBuffer;

    SampleRingBuffer(int64_t capacity, int64_t frameSize);

    int64_t capacity() const { return static_cast<int64_t>(storage.size()); }
    void write(std::span<const float> samples);
    // Capacity becomes the larger of `minimum` and twice the current one; never shrinks.
    void grow(int64_t minimum);
    // Moves the oldest `frameSize` samples into `frameBuffer`; false when fewer are buffered.
    bool readFrame(int64_t frameSize);
    // Drops the oldest `frameSize` samples; false when fewer are buffered.
    bool dropFrame(int64_t frameSize);
    // Drops what is buffered; the storage keeps its capacity and contents.
    void clear();
};

} // namespace VADKit

#include "VADKit/sample_ring_buffer.h"

#include <algorithm>

namespace VADKit {

SampleRingBuffer::SampleRingBuffer(int64_t capacity, int64_t frameSize)
    : storage(static_cast<size_t>(std::max<int64_t>(capacity, 1)), 0.0f)
    , frameBuffer(static_cast<size_t>(std::max<int64_t>(frameSize, 0)), 0.0f)
{
}

void SampleRingBuffer::write(std::span<const float> samples)
{
    const auto n = static_cast<int64_t>(samples.size());
    if (n == 0)
        return;
    if (capacity() - count < n)
        grow(count + n);
    const int64_t cap = capacity();
    const int64_t first = std::min(n, cap - writeIndex);
    std::copy_n(samples.begin(), first, storage.begin() + writeIndex);
    std::copy(samples.begin() + first, samples.end(), storage.begin());
    writeIndex = (writeIndex + n) % cap;
    count += n;
}

void SampleRingBuffer::grow(int64_t minimum)
{
    const int64_t newCapacity = std::max(minimum, 2 * capacity());
    std::vector<float> grown(static_cast<size_t>(newCapacity), 0.0f);
    const int64_t first = std::min(count, capacity() - readIndex);
    std::copy_n(storage.begin() + readIndex, first, grown.begin());
    std::copy_n(storage.begin(), count - first, grown.begin() + first);
    storage = std::move(grown);
    readIndex = 0;
    writeIndex = count % newCapacity;
}

bool SampleRingBuffer::readFrame(int64_t frameSize)
{
    if (count < frameSize)
        return false;
    if (static_cast<int64_t>(frameBuffer.size()) != frameSize)
        frameBuffer.assign(static_cast<size_t>(frameSize), 0.0f);
    const int64_t cap = capacity();
    const int64_t first = std::min(frameSize, cap - readIndex);
    std::copy_n(storage.begin() + readIndex, first, frameBuffer.begin());
    std::copy_n(storage.begin(), frameSize - first, frameBuffer.begin() + first);
    return dropFrame(frameSize);
}

bool SampleRingBuffer::dropFrame(int64_t frameSize)
{
    if (count < frameSize)
        return false;
    readIndex = (readIndex + frameSize) % capacity();
    count -= frameSize;
    return true;
}

void SampleRingBuffer::clear()
{
    readIndex = 0;
    writeIndex = 0;
    count = 0;
}

} // namespace VADKit

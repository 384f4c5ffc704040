#include "VADKit/sample_ring_buffer.h"

#include <gtest/gtest.h>

#include <numeric>

namespace VADKit {
namespace {

std::vector<float> ramp(float from, size_t count)
{
    std::vector<float> values(count);
    std::iota(values.begin(), values.end(), from);
    return values;
}

TEST(SampleRingBufferTest, FramesComeOutOldestFirstAcrossTheWrap)
{
    SampleRingBuffer ring(8, 3);
    ring.write(ramp(0, 6));
    ASSERT_TRUE(ring.readFrame(3));
    ASSERT_TRUE(ring.readFrame(3));
    ring.write(ramp(6, 7)); // wraps: indices 6, 7, then 0..4
    EXPECT_EQ(ring.capacity(), 8);
    EXPECT_EQ(ring.writeIndex, 5);
    ASSERT_TRUE(ring.readFrame(3));
    EXPECT_EQ(ring.frameBuffer, (std::vector<float>{6, 7, 8}));
    ASSERT_TRUE(ring.readFrame(3));
    EXPECT_EQ(ring.frameBuffer, (std::vector<float>{9, 10, 11}));
    EXPECT_EQ(ring.count, 1);
    EXPECT_FALSE(ring.readFrame(3));
    EXPECT_EQ(ring.count, 1);
}

TEST(SampleRingBufferTest, GrowingDoublesAndUnwrapsTheBufferedSamples)
{
    SampleRingBuffer ring(4, 2);
    ring.write(ramp(0, 3));
    ASSERT_TRUE(ring.readFrame(2));
    ring.write(ramp(3, 2)); // 2, 3, 4 buffered, wrapped
    ring.write(ramp(5, 2)); // needs 5: grows to max(5, 8)
    EXPECT_EQ(ring.capacity(), 8);
    EXPECT_EQ(ring.readIndex, 0);
    EXPECT_EQ(ring.count, 5);
    EXPECT_EQ(std::vector<float>(ring.storage.begin(), ring.storage.begin() + 5), (std::vector<float>{2, 3, 4, 5, 6}));
    ring.write(ramp(7, 20)); // larger than double: exactly what is needed
    EXPECT_EQ(ring.capacity(), 25);
    for (float expected = 2; ring.readFrame(2); expected += 2)
        EXPECT_EQ(ring.frameBuffer, (std::vector<float>{expected, expected + 1}));
    EXPECT_EQ(ring.count, 1);
}

TEST(SampleRingBufferTest, ClearKeepsTheCapacityAndAFrameBufferOfTheWrongSizeIsRemade)
{
    SampleRingBuffer ring(4, 1);
    ring.write(ramp(0, 10));
    ring.clear();
    EXPECT_EQ(ring.count, 0);
    EXPECT_EQ(ring.capacity(), 10);
    ring.write({});
    EXPECT_EQ(ring.count, 0);
    ring.write(ramp(1, 3));
    ASSERT_TRUE(ring.readFrame(3));
    EXPECT_EQ(ring.frameBuffer, (std::vector<float>{1, 2, 3}));
}

} // namespace
} // namespace VADKit

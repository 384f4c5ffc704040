#pragma once
// The recorder's subscribers of one stream, keyed by subscription, and how they are all given a
// value or ended. Main thread only.

#include "Foundation/stream.h"

#include <QUuid>

#include <map>
#include <vector>

namespace AudioRecordingKit::detail {

template<typename T>
using Subscribers = std::map<QUuid, fdn::StreamContinuation<T>>;

template<typename T>
void yieldToAll(const Subscribers<T>& subscribers, const T& value)
{
    // A copy: a subscriber leaving while we yield must not invalidate the walk.
    std::vector<fdn::StreamContinuation<T>> continuations;
    continuations.reserve(subscribers.size());
    for (const auto& entry : subscribers)
        continuations.push_back(entry.second);
    for (const auto& continuation : continuations)
        continuation.yield(value);
}

template<typename T>
void finishAll(Subscribers<T>& subscribers)
{
    auto taken = std::move(subscribers);
    subscribers.clear();
    for (auto& entry : taken)
        entry.second.finish();
}

} // namespace AudioRecordingKit::detail

// A clipboard thread's answer to a job posted from another thread.
#pragma once

#include "Foundation/oneshot.h"

#include <utility>

namespace Platform::Clipboard::detail {

// Resolves its result with the fallback when the job is dropped unrun (the thread ended).
template<typename T>
struct Reply
{
    fdn::OneShot<T> result;
    T fallback;
    Reply(fdn::OneShot<T> result, T fallback) : result(std::move(result)), fallback(std::move(fallback)) {}
    Reply(Reply&& other) noexcept : result(other.result), fallback(std::move(other.fallback)), moved(other.moved)
    {
        other.moved = true;
    }
    Reply& operator=(Reply&&) = delete;
    ~Reply()
    {
        if (!moved)
            result.resolve(std::move(fallback));
    }
    bool moved = false;
};

} // namespace Platform::Clipboard::detail

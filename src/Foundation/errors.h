#pragma once
// Errors thrown across the async core.
#include <exception>

namespace fdn {

// Thrown by cancellable waits (sleep, value() of a cancelled task that gave up) once their
// stop token fires.
class CancellationError : public std::exception
{
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Whether `error` holds a CancellationError.
inline bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Thrown by withTimeout when the deadline wins.
class TimeoutError : public std::exception
{
public:
    const char* what() const noexcept override { return "timed out"; }
};

} // namespace fdn

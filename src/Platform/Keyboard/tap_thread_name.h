// The full name of a tap's thread: the system keeps only 15 characters of a thread name.
#pragma once

#include <string>

namespace Platform::Keyboard {

// Names the calling thread (for the system, and in full for currentTapThreadName()).
void nameCurrentTapThread(const std::string& name);

// Gives the calling thread a tap's name for as long as it lives (fake deliveries).
class ScopedTapThreadName
{
public:
    explicit ScopedTapThreadName(const std::string& name);
    ~ScopedTapThreadName();
    ScopedTapThreadName(const ScopedTapThreadName&) = delete;
    ScopedTapThreadName& operator=(const ScopedTapThreadName&) = delete;

private:
    std::string m_previous;
};

} // namespace Platform::Keyboard

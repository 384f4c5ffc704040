#include "Platform/Keyboard/tap_thread_name.h"

#include "Platform/Keyboard/keyboard_layer.h"

#include <pthread.h>

namespace Platform::Keyboard {

namespace {
thread_local std::string tapThreadName;
}

void nameCurrentTapThread(const std::string& name)
{
    tapThreadName = name;
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

ScopedTapThreadName::ScopedTapThreadName(const std::string& name) : m_previous(tapThreadName)
{
    tapThreadName = name;
}

ScopedTapThreadName::~ScopedTapThreadName()
{
    tapThreadName = m_previous;
}

std::string currentTapThreadName()
{
    return tapThreadName;
}

} // namespace Platform::Keyboard

// A value asked of its maker at first use, once, from whichever thread uses it first: what a
// class is handed in place of a service that may not exist yet when the class is made, or that
// would make a cycle if made with it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace fdn {

template<typename T>
using Provider = std::function<std::shared_ptr<T>()>;

template<typename T>
class LazyValue
{
public:
    explicit LazyValue(Provider<T> make) : m_make(std::move(make)) {}
    LazyValue(const LazyValue&) = delete;
    LazyValue& operator=(const LazyValue&) = delete;

    T* operator->() const { return get().get(); }
    T& operator*() const { return *get(); }
    const std::shared_ptr<T>& get() const
    {
        std::call_once(m_once, [this] {
            if (m_make)
                m_value = m_make();
        });
        return m_value;
    }

private:
    Provider<T> m_make;
    mutable std::once_flag m_once;
    mutable std::shared_ptr<T> m_value;
};

} // namespace fdn

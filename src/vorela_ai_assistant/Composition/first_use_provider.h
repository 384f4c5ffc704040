#pragma once

// A container entry handed to a feature as a provider: resolved at the provider's first call and
// kept from then on, so a feature made before the service (or that needs it only now and then)
// neither makes it early nor outlives it.

#include "Foundation/container.h"

#include <functional>
#include <memory>

namespace vorela {

template<typename T>
std::function<std::shared_ptr<T>()> atFirstUse(const fdn::Key<T>& key, fdn::ServiceContainer& container)
{
    auto entry = std::make_shared<fdn::LazyInjected<T>>(key, container);
    return [entry] { return entry->get(); };
}

} // namespace vorela

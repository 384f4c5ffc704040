#pragma once

// Looks host names up with the system's resolver, without any cache of our own.

#include <QString>

#include <functional>
#include <memory>

namespace Platform {

class NameResolver
{
public:
    virtual ~NameResolver() = default;

    // Starts looking `host` up; `done` runs once, on any thread, with true when the resolver
    // answered (with addresses or with "no such name") and false when it could not ask (no
    // network, resolver failure). A lookup cannot be cancelled: its answer may come late.
    virtual void resolve(const QString& host, std::function<void(bool answered)> done) = 0;
};

// getaddrinfo on a thread of its own per lookup.
std::shared_ptr<NameResolver> systemNameResolver();

} // namespace Platform

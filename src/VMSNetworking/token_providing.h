#pragma once

// Where the catalogue client gets the ID token for personal-voice requests.

#include <QCoro/QCoroTask>
#include <QString>

namespace VMSNetworking {

class TokenProviding
{
public:
    virtual ~TokenProviding() = default;
    // The token exactly as it goes into the "Authorization" header; errors pass through.
    virtual QCoro::Task<QString> fetchToken() = 0;
};

} // namespace VMSNetworking

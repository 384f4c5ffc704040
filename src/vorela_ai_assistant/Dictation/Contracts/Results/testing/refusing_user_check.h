#pragma once
// A user check that keeps every id it was asked about and refuses (fdn::CancellationError) while
// `refuse` is set.

#include "Dictation/Contracts/Results/current_user_ensuring.h"

#include <vector>

namespace vorela {

class RefusingUserCheck final : public CurrentUserEnsuring
{
public:
    bool refuse = true;
    mutable std::vector<std::optional<QString>> checked;

    void ensureCurrentUser(const std::optional<QString>& userId) const override
    {
        checked.push_back(userId);
        if (refuse)
            throw fdn::CancellationError();
    }
};

} // namespace vorela

#pragma once
// Answers the name the test set for an id (none for any other) and keeps every lookup in order.

#include "Dictation/Contracts/Results/running_application_name_resolving.h"

#include <QHash>

#include <vector>

namespace vorela {

class FakeRunningApplicationNameResolver final : public RunningApplicationNameResolving
{
public:
    struct Lookup
    {
        QString bundleId;
        QString context;
    };

    std::optional<QString> localizedName(const QString& bundleId, const QString& context) override
    {
        lookups.push_back({bundleId, context});
        const auto found = names.constFind(bundleId);
        if (found == names.constEnd())
            return std::nullopt;
        return *found;
    }

    QHash<QString, QString> names;
    std::vector<Lookup> lookups;
};

} // namespace vorela

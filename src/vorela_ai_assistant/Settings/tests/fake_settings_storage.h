#pragma once
// An in-memory snapshot row for the accessor and interactor tests.

#include "Settings/local_settings_accessor.h"

#include "Foundation/json.h"
#include "Foundation/oneshot.h"

#include <QByteArray>

#include <optional>

namespace vorela::settings_testing {

class FakeSettingsStorage final : public LocalSettingsStorageType
{
public:
    QCoro::Task<void> saveSnapshot(SettingsMap settings) override
    {
        ++saves;
        if (auto gate = holdSaves) {
            co_await gate->wait();
        }
        if (failSaves)
            throw std::runtime_error("disk I/O error");
        row = fdn::JsonEncoder{}.encode(settings);
    }
    QCoro::Task<std::optional<SettingsMap>> loadSnapshot() override
    {
        ++loads;
        if (failLoads)
            throw std::runtime_error("database is locked");
        if (!row)
            co_return std::nullopt;
        co_return fdn::JsonDecoder{}.decode<SettingsMap>(*row);
    }

    SettingsMap stored() const { return fdn::JsonDecoder{}.decode<SettingsMap>(row.value_or("{}")); }

    std::optional<QByteArray> row;
    std::optional<fdn::OneShot<bool>> holdSaves;
    bool failSaves = false;
    bool failLoads = false;
    int saves = 0;
    int loads = 0;
};

} // namespace vorela::settings_testing

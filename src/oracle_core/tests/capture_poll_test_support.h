#pragma once
// What the poll tests, plain and on the desktop, read back from a capture: the rows, edit pairs
// and live regions the session hands its sink, kept under one lock since the poll thread writes.
#include "oracle_core/capture_poll.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace oracle_core::detail::poll_testing {

class RecordingSink : public CaptureSink
{
public:
    bool onRow(const CaptureRow& row) override
    {
        std::lock_guard lock(mutex);
        rows.push_back(row);
        return true;
    }
    void onEditPair(const std::string&, const std::string& edited, const std::optional<std::string>&) override
    {
        std::lock_guard lock(mutex);
        pairs.push_back(edited);
    }
    void onLiveEdit(const std::string& region) override
    {
        std::lock_guard lock(mutex);
        live.push_back(region);
    }
    std::optional<CaptureRow> row()
    {
        std::lock_guard lock(mutex);
        return rows.empty() ? std::nullopt : std::optional(rows.front());
    }

    std::mutex mutex;
    std::vector<CaptureRow> rows;
    std::vector<std::string> pairs;
    std::vector<std::string> live;
};

} // namespace oracle_core::detail::poll_testing

#pragma once
// Doubles shared by the pill periphery's tests: a banner service that records what it was asked
// and a view of the log lines written since a test began.

#include "Banners/banner_service.h"
#include "Foundation/testing/log_capture.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace vorela::testing {

class RecordingBannerService final : public BannerServiceType
{
public:
    struct Shown
    {
        BannerContent content;
        std::optional<QString> id;
        BannerPlacement placement;
        std::function<void(BannerDismissReason)> onDismiss;
    };

    void show(BannerContent content, std::optional<QString> id, BannerPlacement placement) override
    {
        queued.push_back({std::move(content), std::move(id), placement, {}});
    }
    bool showIfIdle(BannerContent content, std::optional<QString> id, BannerPlacement placement,
                    std::function<void(BannerDismissReason)> onDismiss) override
    {
        if (busy)
            return false;
        presented.push_back({std::move(content), std::move(id), placement, std::move(onDismiss)});
        return true;
    }

    void hidePanel(const QString& id) override { hidden << id; }

    bool busy = false;
    QStringList hidden;
    std::vector<Shown> presented;
    std::vector<Shown> queued;
};

class LogSince
{
public:
    LogSince() : m_start(fdn::testing::processLogLines()->lines().size()) {}

    QStringList lines() const { return fdn::testing::processLogLines()->lines().mid(m_start); }
    bool contains(const QString& text) const
    {
        for (const QString& line : lines())
            if (line.contains(text))
                return true;
        return false;
    }

private:
    qsizetype m_start;
};

} // namespace vorela::testing

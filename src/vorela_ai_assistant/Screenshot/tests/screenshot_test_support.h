// Doubles shared by the screenshot tests: a clipboard service, telemetry that keeps its events
// and a resource sample recorder that keeps its calls.
#pragma once

#include "Screenshot/screenshot_neighbours.h"

#include "Telemetry/Service/testing/recording_telemetry.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vorela::screenshot::testing {

class FakePasteboard final : public PasteboardServiceType
{
public:
    qint64 changeCount() const override { return count; }
    QCoro::Task<std::optional<PasteboardSnapshot>> snapshotItems() override
    {
        if (!readable)
            co_return std::nullopt;
        PasteboardSnapshot copy;
        if (!item.empty())
            copy.push_back(item);
        co_return copy;
    }
    QCoro::Task<void> writeItems(PasteboardSnapshot snapshot) override
    {
        item = snapshot.empty() ? Platform::Clipboard::ClipboardItem{} : snapshot.front();
        writes.push_back(item);
        ++count;
        co_return;
    }
    QCoro::Task<std::optional<QString>> readString() override { co_return std::nullopt; }

    qint64 count = 7;
    // False: an owner that does not answer, so no whole copy can be taken.
    bool readable = true;
    Platform::Clipboard::ClipboardItem item;
    std::vector<Platform::Clipboard::ClipboardItem> writes;
};

struct RecordedSample
{
    QString operation;
    QString phase;
    TelemetryFeatureArea featureArea;
    TelemetryAttributes attributes;
};

struct Telemetry
{
    std::shared_ptr<vorela::testing::RecordingTelemetry> recording =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    std::shared_ptr<AppObservability> observability = std::make_shared<DefaultAppObservability>(recording);
    std::vector<RecordedSample> samples;

    ResourceSampleRecorder recorder()
    {
        return [this](QString operation, QString phase, TelemetryFeatureArea area, TelemetryAttributes attributes,
                      std::shared_ptr<AppObservability>, std::optional<QUuid>) {
            samples.push_back({operation, phase, area, attributes});
        };
    }
    std::function<std::shared_ptr<AppObservability>()> provider()
    {
        return [this] { return observability; };
    }
};

inline const TelemetryValue* attribute(const TelemetryAttributes& attributes, const char* name)
{
    const auto it = attributes.find(TelemetryAttributeKey(name));
    return it == attributes.end() ? nullptr : &it->second;
}

inline QString text(const TelemetryAttributes& attributes, const char* name)
{
    const auto* value = attribute(attributes, name);
    return value && value->string() ? *value->string() : QStringLiteral("<none>");
}

} // namespace vorela::screenshot::testing

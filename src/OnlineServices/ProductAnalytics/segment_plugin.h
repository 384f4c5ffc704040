#pragma once

// Plug-ins of the product-analytics client: each sees every message at its stage of the
// client's timeline, after the client prepared it and before it is queued for upload, and may
// change or drop it. Plug-ins run on the client's own thread.

#include "OnlineServices/ProductAnalytics/segment_event.h"

#include <QJsonObject>

#include <memory>
#include <optional>

namespace Platform {

class SegmentAnalytics;

// Stages in the order the timeline runs them.
enum class SegmentPluginType { before, enrichment, destination, after, utility };

class SegmentPlugin
{
public:
    virtual ~SegmentPlugin() = default;

    virtual SegmentPluginType type() const = 0;
    // The client it was added to (a null pointer once removed).
    virtual void configure(std::weak_ptr<SegmentAnalytics> analytics) = 0;
    // The client's remote settings: once they are known, and again when they change.
    virtual void update(const QJsonObject& settings) { (void)settings; }
    // Every message at this plug-in's stage; none drops it.
    virtual std::optional<SegmentEvent> execute(std::optional<SegmentEvent> event) = 0;

    virtual void reset() {}
    virtual void flush() {}
    virtual void shutdown() {}
};

// A plug-in with one hook per message kind; the default hooks pass the message on unchanged.
class SegmentEventPlugin : public SegmentPlugin
{
public:
    std::optional<SegmentEvent> execute(std::optional<SegmentEvent> event) override
    {
        if (!event)
            return std::nullopt;
        switch (event->type) {
        case SegmentEventType::track:
            return track(std::move(*event));
        case SegmentEventType::identify:
            return identify(std::move(*event));
        case SegmentEventType::screen:
            return screen(std::move(*event));
        case SegmentEventType::alias:
            return alias(std::move(*event));
        case SegmentEventType::group:
            return group(std::move(*event));
        }
        return event;
    }

    virtual std::optional<SegmentEvent> identify(SegmentEvent event) { return event; }
    virtual std::optional<SegmentEvent> track(SegmentEvent event) { return event; }
    virtual std::optional<SegmentEvent> screen(SegmentEvent event) { return event; }
    virtual std::optional<SegmentEvent> alias(SegmentEvent event) { return event; }
    virtual std::optional<SegmentEvent> group(SegmentEvent event) { return event; }
};

} // namespace Platform

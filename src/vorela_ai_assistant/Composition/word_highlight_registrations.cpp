#include "Composition/word_highlight_registrations.h"

#include "OverlayHighlightKit/WordHighlightOverlay/word_highlight_overlay.h"
#include "OverlayHighlightKit/ax_bridge.h"

namespace vorela {

namespace {

class SystemWordHighlightFactory final : public WordHighlightFactory
{
public:
    std::shared_ptr<OverlayHighlightKit::AXBridge> makeBridge(
        std::shared_ptr<const OverlayHighlightKit::AppTarget> target) override
    {
        return OverlayHighlightKit::AXBridge::make(std::move(target),
                                                   OverlayHighlightKit::AXBridgeEnvironment::system());
    }
    std::unique_ptr<OverlayHighlightKit::WordHighlightOverlay> makeOverlay(
        std::shared_ptr<OverlayHighlightKit::AXBridge> bridge) override
    {
        return std::make_unique<OverlayHighlightKit::WordHighlightOverlay>(
            std::move(bridge), OverlayHighlightKit::WordHighlightOverlayDependencies::system());
    }
};

} // namespace

std::shared_ptr<WordHighlightFactory> makeWordHighlightFactory(fdn::ServiceContainer&)
{
    return std::make_shared<SystemWordHighlightFactory>();
}

} // namespace vorela

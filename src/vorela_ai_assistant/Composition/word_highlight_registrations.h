#pragma once

// The word highlight in the service container, for a caller to come: nothing in the running
// application resolves it (the highlight has no caller by design). The factory makes a bridge
// for a running target and an overlay over it, with the desktop's pointer, compositing watch and
// accessibility lanes. Main thread.

#include "Foundation/container.h"

#include <memory>

namespace OverlayHighlightKit {
class AppTarget;
class AXBridge;
class WordHighlightOverlay;
} // namespace OverlayHighlightKit

namespace vorela {

class WordHighlightFactory
{
public:
    virtual ~WordHighlightFactory() = default;
    // Nothing when accessibility is not trusted or the target does not run.
    virtual std::shared_ptr<OverlayHighlightKit::AXBridge> makeBridge(
        std::shared_ptr<const OverlayHighlightKit::AppTarget> target) = 0;
    virtual std::unique_ptr<OverlayHighlightKit::WordHighlightOverlay> makeOverlay(
        std::shared_ptr<OverlayHighlightKit::AXBridge> bridge) = 0;
};

std::shared_ptr<WordHighlightFactory> makeWordHighlightFactory(fdn::ServiceContainer& container);

inline const fdn::Key<WordHighlightFactory> wordHighlightFactoryKey{
    QStringLiteral("wordHighlightFactory"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeWordHighlightFactory};

} // namespace vorela

#pragma once

// Grammar polish in the service container: "grammarPolishOverlayFactory", which makes the
// overlay's view models and its four floating panels; "grammarPolishProvider", the rewrite
// service's client; "grammarPolishObservability", its telemetry. Each is made on first resolve
// on the main thread. The controller is built over them by the grammar polish plug-in.

#include "Foundation/container.h"

#include "GrammarPolishKit/grammar_polish_providing.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace Platform::Clipboard {
class Clipboard;
}

namespace ShortcutsKit {
class ContextualKeyMonitor;
}

namespace vorela {

namespace grammarpolish {
class GrammarPolishController;
}

inline const fdn::Key<GrammarPolishKit::GrammarPolishProviding> grammarPolishProviderKey{
    QStringLiteral("grammarPolishProvider"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

void registerGrammarPolishOverlayServices(fdn::ServiceContainer& container);

// The card's Copy: `text` written on `clipboard` (the writers' own connection, so a restore of the
// user's clipboard still pending from a write sees the change and gives up), then read back:
// true when the clipboard holds it.
QCoro::Task<bool> copyPolishText(std::shared_ptr<Platform::Clipboard::Clipboard> clipboard, QString text);

// The process's controller over the registered services and the desktop; not started.
std::unique_ptr<grammarpolish::GrammarPolishController> makeGrammarPolishController(fdn::ServiceContainer& container);

// The card's Escape, from any application; the key still reaches the focused control of our own
// windows (the card takes no keys of its own).
std::unique_ptr<ShortcutsKit::ContextualKeyMonitor> makeGrammarPolishEscapeMonitor(std::function<void()> onEscape);

class AppIntegration;

// The start-up plug-in that makes and runs the controller.
std::shared_ptr<AppIntegration> makeGrammarPolishIntegration(fdn::ServiceContainer& services);

} // namespace vorela

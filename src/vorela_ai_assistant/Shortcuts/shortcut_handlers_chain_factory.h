#pragma once
// Builds the shortcut handler chain: one handler per domain, highest priority first.

#include "Shortcuts/application_shortcut_handler.h"
#include "Shortcuts/dictation_shortcut_handler.h"
#include "Shortcuts/playback_shortcut_handler.h"
#include "Shortcuts/screenshot_shortcut_handler.h"
#include "Shortcuts/shortcut_handler.h"

#include <exception>
#include <memory>
#include <vector>

namespace vorela {

class ShortcutHandlersChainFactoryError : public std::exception
{
public:
    enum class Kind { cannotCreateRootHandler };

    explicit ShortcutHandlersChainFactoryError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    const char* what() const noexcept override { return "cannotCreateRootHandler"; }

private:
    Kind m_kind;
};

class ShortcutHandlersChainFactoryType
{
public:
    virtual ~ShortcutHandlersChainFactoryType() = default;
    // A fresh chain on every call; throws ShortcutHandlersChainFactoryError when it would be empty.
    virtual std::shared_ptr<ShortcutHandler> makeChain() = 0;
    // Whether the chains handle `domain`: a domain without its handler must not take its keys
    // from other applications.
    virtual bool handles(ShortcutDomain) const { return true; }
};

// Main thread.
class ShortcutHandlersChainFactory final : public ShortcutHandlersChainFactoryType
{
public:
    // What each chain's handlers are given.
    struct Dependencies
    {
        ApplicationShortcutHandler::Dependencies application;
        DictationShortcutHandler::Dependencies dictation;
        PlaybackShortcutHandler::Dependencies playback;
        ScreenshotShortcutHandler::Dependencies screenshot;
    };

    // Only the handlers of `domains` are made, highest priority first whatever their order here.
    explicit ShortcutHandlersChainFactory(Dependencies dependencies,
                                          std::vector<ShortcutDomain> domains = {allShortcutDomains().begin(),
                                                                                 allShortcutDomains().end()});

    std::shared_ptr<ShortcutHandler> makeChain() override;
    bool handles(ShortcutDomain domain) const override;

private:
    std::shared_ptr<ShortcutHandler> makeHandler(ShortcutDomain domain);

    Dependencies m_services;
    std::vector<ShortcutDomain> m_domains;
};

} // namespace vorela

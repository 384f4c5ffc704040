#include "Shortcuts/shortcut_handlers_chain_factory.h"

#include <algorithm>
#include <vector>

namespace vorela {

namespace {

// Control-comma, the key the status menu shows beside its settings item.
constexpr int settingsKeyCode = 43;
constexpr int settingsModifiers = 0x1000;

} // namespace

ShortcutHandlersChainFactory::ShortcutHandlersChainFactory(Dependencies dependencies,
                                                           std::vector<ShortcutDomain> domains)
    : m_services(std::move(dependencies))
    , m_domains(std::move(domains))
{
}

std::shared_ptr<ShortcutHandler> ShortcutHandlersChainFactory::makeHandler(ShortcutDomain domain)
{
    switch (domain) {
    case ShortcutDomain::application:
        return std::make_shared<ApplicationShortcutHandler>(
            ShortcutsKit::KeyCombo::make(settingsKeyCode, settingsModifiers), m_services.application);
    case ShortcutDomain::dictation:
        return DictationShortcutHandler::create(m_services.dictation);
    case ShortcutDomain::playback:
        return PlaybackShortcutHandler::create(m_services.playback);
    case ShortcutDomain::screenshot:
        return ScreenshotShortcutHandler::create(m_services.screenshot);
    }
    return nullptr;
}

std::shared_ptr<ShortcutHandler> ShortcutHandlersChainFactory::makeChain()
{
    std::vector<ShortcutDomain> domains = m_domains;
    std::stable_sort(domains.begin(), domains.end(),
                     [](ShortcutDomain a, ShortcutDomain b) { return priority(a) > priority(b); });
    std::vector<std::shared_ptr<ShortcutHandler>> handlers;
    for (const ShortcutDomain domain : domains) {
        if (auto handler = makeHandler(domain))
            handlers.push_back(std::move(handler));
    }
    if (handlers.empty())
        throw ShortcutHandlersChainFactoryError(ShortcutHandlersChainFactoryError::Kind::cannotCreateRootHandler);
    for (std::size_t i = 0; i + 1 < handlers.size(); ++i)
        handlers[i]->setNext(handlers[i + 1]);
    return handlers.front();
}

bool ShortcutHandlersChainFactory::handles(ShortcutDomain domain) const
{
    return std::find(m_domains.begin(), m_domains.end(), domain) != m_domains.end();
}

} // namespace vorela

#include "AppUI/app_ui_container.h"

#include "Foundation/executor.h"
#include "Foundation/raw_value.h"

#include <QtGlobal>

#include <cstdlib>

namespace AppUI {

namespace {

void requireMainThread()
{
    if (!fdn::mainExecutor().isCurrent())
        qFatal("UIContainer used off the main thread");
}

} // namespace

UIContainer::UIContainer() = default;

void UIContainer::registerErased(const QString& key, Factory factory)
{
    requireMainThread();
    m_factories.insert(key, std::move(factory));
}

std::shared_ptr<void> UIContainer::resolveErased(const QString& key)
{
    requireMainThread();
    const auto it = m_factories.constFind(key);
    // The default factory of every entry: stop at once, without a message.
    if (it == m_factories.cend())
        std::abort();
    // Copied: a factory may register again while it runs.
    const Factory factory = it.value();
    return factory();
}

bool UIContainer::isRegistered(const QString& key) const
{
    return m_factories.contains(key);
}

constexpr std::array<std::string_view, 3> fdnRawValues(const SupportedBrowser*)
{
    return {"Google Chrome", "Microsoft Edge", "Safari"};
}

const std::array<SupportedBrowser, 3>& allSupportedBrowsers()
{
    static constexpr auto all = fdn::allCases<SupportedBrowser>();
    return all;
}

QString rawValue(SupportedBrowser browser)
{
    return fdn::rawValue(browser);
}

std::optional<SupportedBrowser> supportedBrowserFromRawValue(const QString& raw)
{
    return fdn::fromRawValue<SupportedBrowser>(raw);
}

} // namespace AppUI

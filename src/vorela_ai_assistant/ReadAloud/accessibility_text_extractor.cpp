#include "ReadAloud/accessibility_text_extractor.h"

#include "ReadAloud/text_cleanup.h"

namespace vorela::readaloud {

using namespace AccessibilityKit;
using namespace std::chrono_literals;

namespace {

constexpr int windowSearchNodes = 200;
constexpr fdn::Duration windowSearchTime = 100ms;
constexpr int windowSearchMaxDepth = 6;

struct Step
{
    const char* method;
    const char* message;
};

constexpr Step pagedStep{"ax_paged_layout", "AX: Assembled cross-page selection from paginated layout."};
constexpr Step focusedStep{"ax_focused", "AX: Found text on focused element."};
constexpr Step windowStep{"ax_window", "AX: Found text on focused window element."};
constexpr Step subtreeStep{"ax_window_subtree", "AX: Found text via window subtree search."};
constexpr Step systemStep{"ax_system", "AX: Found text via system-wide focused element."};

bool found(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

ContentSelectorServiceError nothingFound()
{
    return ContentSelectorServiceError::other(QStringLiteral("No text found via AX"));
}

AXExtraction finish(const fdn::Logger& logger, const Step& step, const QString& raw)
{
    logger.debug(QString::fromLatin1(step.message));
    return {AccessibilityTextExtractor::contentFrom(raw), QString::fromLatin1(step.method)};
}

} // namespace

AccessibilityTextExtractor::AccessibilityTextExtractor(AXElementsBrowserType& browser,
                                                       std::function<AXElementRef()> systemWide,
                                                       const fdn::Logger& logger, fdn::Clock& clock)
    : m_browser(browser)
    , m_systemWide(std::move(systemWide))
    , m_logger(logger)
    , m_clock(clock)
{
}

CSTextContent AccessibilityTextExtractor::contentFrom(const QString& raw)
{
    CSTextContent content;
    content.value = cleanUpAccessibilityText(raw);
    content.mimeType = containsLink(content.value) ? CSContentMimeType::url : CSContentMimeType::string;
    return content;
}

QCoro::Task<AXExtraction> AccessibilityTextExtractor::getContent(AXElementRef application)
{
    const std::optional<AXElementRef> focused = co_await m_browser.elementAttribute(AXAttribute::focusedUIElement,
                                                                                    application);
    if (focused) {
        const std::optional<QString> paged = co_await m_browser.pagedSelectionText(*focused);
        if (found(paged))
            co_return finish(m_logger, pagedStep, *paged);
        const std::optional<QString> own = co_await m_browser.selectedText(*focused);
        if (found(own))
            co_return finish(m_logger, focusedStep, *own);
    }
    const std::optional<AXElementRef> window = co_await m_browser.elementAttribute(AXAttribute::focusedWindow,
                                                                                   application);
    if (window) {
        const std::optional<QString> own = co_await m_browser.selectedText(*window);
        if (found(own))
            co_return finish(m_logger, windowStep, *own);
        auto budget = std::make_shared<SearchBudget>(windowSearchNodes, windowSearchTime, m_clock);
        const std::optional<QString> below = co_await m_browser.searchSubtree(*window, 0, windowSearchMaxDepth, budget);
        if (found(below))
            co_return finish(m_logger, subtreeStep, *below);
    }
    const AXElementRef systemWide = m_systemWide();
    const std::optional<AXElementRef> systemFocused = co_await m_browser.elementAttribute(AXAttribute::focusedUIElement,
                                                                                          systemWide);
    if (!systemFocused)
        throw nothingFound();
    const std::optional<QString> own = co_await m_browser.selectedText(*systemFocused);
    if (found(own))
        co_return finish(m_logger, systemStep, *own);
    throw nothingFound();
}

} // namespace vorela::readaloud

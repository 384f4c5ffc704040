// The accessibility strategy of text extraction: the frontmost application's selected text from
// its focused element (a paginated layout first), its focused window, a bounded search below
// that window, or the desktop's focused element; cleaned up, classified as text or link, and
// labelled with the place that gave it.
#pragma once

#include "ReadAloud/ax_elements_browser.h"
#include "ReadAloud/content_selection_types.h"

#include "Foundation/log.h"

#include <functional>

namespace vorela::readaloud {

struct AXExtraction
{
    CSTextContent content;
    QString extractionMethod;
};

class AccessibilityStrategy
{
public:
    virtual ~AccessibilityStrategy() = default;
    virtual QCoro::Task<AXExtraction> getContent(AXElementRef application) = 0;
};

class AccessibilityTextExtractor final : public AccessibilityStrategy
{
public:
    // `systemWide` gives the element answering for the whole desktop.
    AccessibilityTextExtractor(AXElementsBrowserType& browser, std::function<AXElementRef()> systemWide,
                               const fdn::Logger& logger, fdn::Clock& clock = fdn::defaultClock());

    // Throws ContentSelectorServiceError::other("No text found via AX") when nothing is found.
    QCoro::Task<AXExtraction> getContent(AXElementRef application) override;

    // The found text cleaned up and classified.
    static CSTextContent contentFrom(const QString& raw);

private:
    AXElementsBrowserType& m_browser;
    std::function<AXElementRef()> m_systemWide;
    const fdn::Logger& m_logger;
    fdn::Clock& m_clock;
};

} // namespace vorela::readaloud

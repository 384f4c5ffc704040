#pragma once
// Target resolution as the controller holds it: the selection target, the paragraph under the
// pointer and the tiered, verified write, over the accessibility module in the application.

#include "GrammarPolish/Target/grammar_polish_selection_target.h"
#include "GrammarPolish/Target/grammar_polish_target_access.h"

#include <functional>
#include <memory>
#include <optional>

namespace vorela::grammarpolish {

using grammar_polish::GrammarPolishAmbientTraceContext;
using grammar_polish::GrammarPolishFrontmostApplicationSnapshot;
using grammar_polish::GrammarPolishHoverResolution;
using grammar_polish::GrammarPolishReplacementSource;
using grammar_polish::GrammarPolishReplaceOutcome;
using grammar_polish::GrammarPolishTarget;

// Finds the selection target and writes text back.
class GrammarPolishTargetResolving
{
public:
    virtual ~GrammarPolishTargetResolving() = default;
    virtual std::optional<GrammarPolishTarget> currentTarget(bool allowDeepGeometry) = 0;
    // The process whose focus the last currentTarget found unanswered (busy, answering too late),
    // rather than on something that is no field; none when it answered.
    virtual std::optional<qint32> lastUnansweredFocusOwner() const { return std::nullopt; }
    virtual QCoro::Task<GrammarPolishReplaceOutcome> replace(GrammarPolishTarget target, QString replacement,
                                                             GrammarPolishReplacementSource source) = 0;
    // The paragraph at an accessibility point of the application, resolved off the main thread;
    // `completion` runs exactly once, on the main thread.
    virtual void resolveAmbient(QPointF accessibilityPoint, GrammarPolishFrontmostApplicationSnapshot application,
                                GrammarPolishAmbientTraceContext trace,
                                std::function<void(GrammarPolishHoverResolution)> completion) = 0;
    // The element's whole value; none when it cannot be read.
    virtual std::optional<QString> readElementValue(const AccessibilityKit::AXElementRef& element) = 0;
};

// Over the accessibility module: the selection target and the tiered, verified write.
class DefaultGrammarPolishTargetResolver final : public GrammarPolishTargetResolving
{
public:
    explicit DefaultGrammarPolishTargetResolver(grammar_polish::GrammarPolishTargetServices services);
    std::optional<GrammarPolishTarget> currentTarget(bool allowDeepGeometry) override;
    std::optional<qint32> lastUnansweredFocusOwner() const override { return m_lastUnansweredFocusOwner; }
    QCoro::Task<GrammarPolishReplaceOutcome> replace(GrammarPolishTarget target, QString replacement,
                                                     GrammarPolishReplacementSource source) override;
    void resolveAmbient(QPointF accessibilityPoint, GrammarPolishFrontmostApplicationSnapshot application,
                        GrammarPolishAmbientTraceContext trace,
                        std::function<void(GrammarPolishHoverResolution)> completion) override;
    std::optional<QString> readElementValue(const AccessibilityKit::AXElementRef& element) override;
    grammar_polish::GrammarPolishTargetServices& services() { return *m_services; }

private:
    // Shared with writes in flight.
    std::shared_ptr<grammar_polish::GrammarPolishTargetServices> m_services;
    grammar_polish::GrammarPolishSelectionTarget::Memo m_selectionMemo;
    std::optional<qint32> m_lastUnansweredFocusOwner;
};

} // namespace vorela::grammarpolish

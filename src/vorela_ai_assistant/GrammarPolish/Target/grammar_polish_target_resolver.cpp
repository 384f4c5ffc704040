// The live target resolution: the selection and the hovered paragraph read over the
// accessibility module, and the tiered, verified write.
#include "GrammarPolish/Target/grammar_polish_target_resolver.h"

#include "GrammarPolish/Target/grammar_polish_hover.h"
#include "GrammarPolish/Target/grammar_polish_selection_target.h"
#include "GrammarPolish/Target/grammar_polish_write_back.h"

namespace vorela::grammarpolish {

DefaultGrammarPolishTargetResolver::DefaultGrammarPolishTargetResolver(
    grammar_polish::GrammarPolishTargetServices services)
    : m_services(std::make_shared<grammar_polish::GrammarPolishTargetServices>(std::move(services)))
{
    // One of each for the process, unless the composition gave them.
    if (!m_services->hoverQueue)
        m_services->hoverQueue = std::make_shared<grammar_polish::GrammarPolishHoverResolutionExecutor>();
    if (!m_services->editorIdentities)
        m_services->editorIdentities = std::make_shared<grammar_polish::GrammarPolishAmbientEditorIdentityRegistry>();
}

void DefaultGrammarPolishTargetResolver::resolveAmbient(QPointF accessibilityPoint,
                                                        GrammarPolishFrontmostApplicationSnapshot application,
                                                        GrammarPolishAmbientTraceContext trace,
                                                        std::function<void(GrammarPolishHoverResolution)> completion)
{
    const std::shared_ptr<grammar_polish::GrammarPolishTargetServices> services = m_services;
    services->hoverQueue->submit(
        [services, accessibilityPoint, application, trace] {
        return grammar_polish::GrammarPolishHover::resolveHover(
            *services, application.processIdentifier, application.bundleIdentifier,
            services->desktop.isPointOverOwnWindow, accessibilityPoint, trace);
        },
        std::move(completion));
}

std::optional<QString> DefaultGrammarPolishTargetResolver::readElementValue(
    const AccessibilityKit::AXElementRef& element)
{
    return m_services->access->stringValue(QStringLiteral("AXValue"), element);
}

std::optional<GrammarPolishTarget> DefaultGrammarPolishTargetResolver::currentTarget(bool allowDeepGeometry)
{
    grammar_polish::GrammarPolishSelectionTarget::Resolution resolution =
        grammar_polish::GrammarPolishSelectionTarget::resolve(*m_services, allowDeepGeometry, m_selectionMemo);
    m_lastUnansweredFocusOwner = resolution.unansweredBy;
    return std::move(resolution.target);
}

QCoro::Task<GrammarPolishReplaceOutcome> DefaultGrammarPolishTargetResolver::replace(
    GrammarPolishTarget target, QString replacement, GrammarPolishReplacementSource source)
{
    const std::shared_ptr<grammar_polish::GrammarPolishTargetServices> services = m_services;
    namespace WriteBack = grammar_polish::GrammarPolishWriteBack;
    // Every argument is a named value: g++ 12 destroys temporaries of a co_await twice.
    grammar_polish::GrammarPolishWriteTraceContext trace{QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                         QStringLiteral("accept")};
    grammar_polish::GrammarPolishRematerializationClient rematerialization = WriteBack::liveRematerializationClient(
        *services);
    grammar_polish::GrammarPolishPreflightClient preflight = WriteBack::livePreflightClient(*services);
    QCoro::Task<GrammarPolishReplaceOutcome> writing = WriteBack::replace(
        *services, std::move(target), std::move(replacement), source, std::move(trace), std::move(rematerialization),
        std::move(preflight));
    GrammarPolishReplaceOutcome outcome = co_await std::move(writing);
    co_return outcome;
}

} // namespace vorela::grammarpolish

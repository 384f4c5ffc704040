#include "GrammarPolish/grammar_polish_overlay_view_model.h"

#include "GrammarPolishKit/grammar_polish_range_math.h"
#include "GrammarPolishKit/grammar_polish_whitespace.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorela::grammarpolish {

namespace {

bool equal(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// NaN never equals anything, so writing one always notifies.
bool equal(double a, double b)
{
    return a == b;
}

template<typename T>
bool equal(const T& a, const T& b)
{
    return a == b;
}

template<typename T>
bool equal(const std::optional<T>& a, const std::optional<T>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || equal(*a, *b);
}

// Stores `next` in any case; true when observers must hear of it.
template<typename T>
bool store(T& current, const T& next)
{
    const bool changed = !equal(current, next);
    current = next;
    return changed;
}

// A copy runs, so a callback that assigns another one in its place (or itself) stays whole.
template<typename... Args, typename... Given>
void run(const std::function<void(Args...)>& callback, Given&&... args)
{
    if (!callback)
        return;
    const std::function<void(Args...)> running = callback;
    running(std::forward<Given>(args)...);
}

} // namespace

double boundedTextAreaHeight(double height)
{
    if (std::isnan(height))
        return 24;
    return std::clamp(height, 24.0, 320.0);
}

std::optional<QString> grammarPolishCopyableText(const QString& suggestionText, const QString& sourceText)
{
    const QString& chosen = suggestionText.isEmpty() ? sourceText : suggestionText;
    const QString trimmed = GrammarPolishKit::GrammarPolishWhitespace::trimmed(chosen).toString();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

GrammarPolishOverlayViewModel::GrammarPolishOverlayViewModel(const QStringList& preferredLanguages, QObject* parent)
    : QObject(parent)
    , m_header(GrammarPolishKit::GrammarPolishModes::header(GrammarPolishMode::improve))
    , m_selectedTranslationLanguage(GrammarPolishKit::GrammarPolishTranslationLanguages::preferred(preferredLanguages))
{
    refreshNoChange();
}

GrammarPolishOverlayViewModel::GrammarPolishOverlayViewModel(QObject* parent)
    : GrammarPolishOverlayViewModel(QLocale::system().uiLanguages(), parent)
{
}

GrammarPolishOverlayViewModel::~GrammarPolishOverlayViewModel() = default;

QString GrammarPolishOverlayViewModel::selectedTranslationLanguageName() const
{
    return GrammarPolishKit::GrammarPolishTranslationLanguages::displayName(m_selectedTranslationLanguage);
}

void GrammarPolishOverlayViewModel::setPresentation(GrammarPolishPresentation value)
{
    if (store(m_presentation, value))
        Q_EMIT presentationChanged();
}

void GrammarPolishOverlayViewModel::setSelectedMode(GrammarPolishMode value)
{
    if (store(m_selectedMode, value))
        Q_EMIT selectedModeChanged();
}

void GrammarPolishOverlayViewModel::setHeader(const QString& value)
{
    if (store(m_header, value))
        Q_EMIT headerChanged();
}

void GrammarPolishOverlayViewModel::setSourceText(const QString& value)
{
    const QString shownBefore = shownText();
    if (!store(m_sourceText, value))
        return;
    setInsertRefused(false);
    announceTextWrite(&GrammarPolishOverlayViewModel::sourceTextChanged, shownBefore);
}

void GrammarPolishOverlayViewModel::setSuggestionText(const QString& value)
{
    const QString shownBefore = shownText();
    if (store(m_suggestionText, value))
        announceTextWrite(&GrammarPolishOverlayViewModel::suggestionTextChanged, shownBefore);
}

void GrammarPolishOverlayViewModel::setIsLoading(bool value)
{
    if (!store(m_isLoading, value))
        return;
    if (value)
        setInsertRefused(false);
    const bool turned = refreshNoChange();
    Q_EMIT isLoadingChanged();
    Q_EMIT derivedChanged();
    Q_EMIT submitStateChanged();
    if (turned)
        Q_EMIT isNoChangeChanged();
}

void GrammarPolishOverlayViewModel::setErrorMessage(const std::optional<QString>& value)
{
    if (!store(m_errorMessage, value))
        return;
    const bool turned = refreshNoChange();
    Q_EMIT errorMessageChanged();
    Q_EMIT derivedChanged();
    if (turned)
        Q_EMIT isNoChangeChanged();
}

void GrammarPolishOverlayViewModel::setChevronHeight(double value)
{
    if (store(m_chevronHeight, value))
        Q_EMIT chevronHeightChanged();
}

void GrammarPolishOverlayViewModel::setRailHeight(double value)
{
    if (store(m_railHeight, value))
        Q_EMIT railHeightChanged();
}

void GrammarPolishOverlayViewModel::setChevronMorphProgress(double value)
{
    if (store(m_chevronMorphProgress, value))
        Q_EMIT chevronMorphProgressChanged();
}

void GrammarPolishOverlayViewModel::setAnimatesChevronMorph(bool value)
{
    if (store(m_animatesChevronMorph, value))
        Q_EMIT animatesChevronMorphChanged();
}

void GrammarPolishOverlayViewModel::setIsCustomInstructionVisible(bool value)
{
    if (!store(m_isCustomInstructionVisible, value))
        return;
    Q_EMIT isCustomInstructionVisibleChanged();
    Q_EMIT derivedChanged();
}

void GrammarPolishOverlayViewModel::setCustomInstructionText(const QString& value)
{
    if (!store(m_customInstructionText, value))
        return;
    Q_EMIT customInstructionTextChanged();
    Q_EMIT submitStateChanged();
}

void GrammarPolishOverlayViewModel::setSelectedTranslationLanguage(GrammarPolishTranslationLanguage value)
{
    if (store(m_selectedTranslationLanguage, value))
        Q_EMIT selectedTranslationLanguageChanged();
}

void GrammarPolishOverlayViewModel::setMeasuredContentHeight(std::optional<double> value)
{
    if (!store(m_measuredContentHeight, value))
        return;
    Q_EMIT measuredContentHeightChanged();
    Q_EMIT derivedChanged();
}

void GrammarPolishOverlayViewModel::setShowsCopiedConfirmation(bool value)
{
    if (store(m_showsCopiedConfirmation, value))
        Q_EMIT showsCopiedConfirmationChanged();
}

void GrammarPolishOverlayViewModel::setInsertRefused(bool value)
{
    if (store(m_isInsertRefused, value))
        Q_EMIT isInsertRefusedChanged();
}

void GrammarPolishOverlayViewModel::setServerVerdictUnchanged(std::optional<bool> value)
{
    if (!store(m_serverVerdictUnchanged, value))
        return;
    const bool turned = refreshNoChange();
    Q_EMIT serverVerdictUnchangedChanged();
    Q_EMIT derivedChanged();
    if (turned)
        Q_EMIT isNoChangeChanged();
}

void GrammarPolishOverlayViewModel::setErrorAllowsRetry(bool value)
{
    if (!store(m_errorAllowsRetry, value))
        return;
    Q_EMIT errorAllowsRetryChanged();
    Q_EMIT derivedChanged();
}

void GrammarPolishOverlayViewModel::setDisabledToast(std::optional<GrammarPolishDisableKind> value)
{
    if (store(m_disabledToast, value))
        Q_EMIT disabledToastChanged();
}

void GrammarPolishOverlayViewModel::setStickyTextAreaFloor(double value)
{
    if (!store(m_stickyTextAreaFloor, value))
        return;
    Q_EMIT stickyTextAreaFloorChanged();
    Q_EMIT derivedChanged();
}

void GrammarPolishOverlayViewModel::setEstimatedTextAreaHeight(std::optional<double> value)
{
    if (!store(m_estimatedTextAreaHeight, value))
        return;
    Q_EMIT estimatedTextAreaHeightChanged();
    Q_EMIT derivedChanged();
}

void GrammarPolishOverlayViewModel::announceTextWrite(void (GrammarPolishOverlayViewModel::*changed)(),
                                                      const QString& shownBefore)
{
    const bool turned = refreshNoChange();
    Q_EMIT(this->*changed)();
    Q_EMIT derivedChanged();
    if (turned)
        Q_EMIT isNoChangeChanged();
    if (shownText() != shownBefore)
        Q_EMIT shownTextChanged();
}

bool GrammarPolishOverlayViewModel::refreshNoChange()
{
    const bool noChange = !m_isLoading && !m_errorMessage
        && (m_serverVerdictUnchanged == true
            || GrammarPolishKit::GrammarPolishNoChange::isUnchanged(m_sourceText, m_suggestionText));
    return std::exchange(m_isNoChange, noChange) != noChange;
}

std::optional<double> GrammarPolishOverlayViewModel::measuredTextAreaHeight() const
{
    if (m_isLoading)
        return std::nullopt;
    if (m_errorMessage)
        return 80.0;
    if (m_measuredContentHeight)
        return boundedTextAreaHeight(*m_measuredContentHeight);
    if (isNoChange())
        return 24.0;
    return std::nullopt;
}

double GrammarPolishOverlayViewModel::textAreaHeight() const
{
    if (const std::optional<double> measured = measuredTextAreaHeight())
        return *measured;
    if (m_measuredContentHeight && !m_errorMessage)
        return boundedTextAreaHeight(*m_measuredContentHeight);
    if (m_stickyTextAreaFloor > 0)
        return m_stickyTextAreaFloor;
    return boundedTextAreaHeight(m_estimatedTextAreaHeight.value_or(80.0));
}

double GrammarPolishOverlayViewModel::textAreaFrameHeight() const
{
    // NaN in the floor never wins: std::max keeps the first operand then.
    return std::max(textAreaHeight(), m_stickyTextAreaFloor);
}

int GrammarPolishOverlayViewModel::skeletonLineCount() const
{
    const double lines = std::floor(textAreaFrameHeight() / 20);
    if (!(lines >= 2))
        return 1;
    return lines > 5 ? 5 : static_cast<int>(lines);
}

QSizeF GrammarPolishOverlayViewModel::preferredCardSize() const
{
    const double bar = m_isCustomInstructionVisible ? 52 : 0;
    const double chrome = isNoChange() ? 110 : 142 + std::max(0.0, m_headerHeight - headerLineHeight);
    return {cardWidth, bar + chrome + textAreaFrameHeight()};
}

bool GrammarPolishOverlayViewModel::isRetryDisabled() const
{
    return m_isLoading || isNoChange() || (m_errorMessage && !m_errorAllowsRetry);
}

bool GrammarPolishOverlayViewModel::isRewriteDisabled() const
{
    return m_isLoading || (m_errorMessage && !m_errorAllowsRetry);
}

QString GrammarPolishOverlayViewModel::noChangeTitle() const
{
    return GrammarPolishKit::GrammarPolishModes::noChangeTitle(m_selectedMode);
}

QString GrammarPolishOverlayViewModel::noChangeSubtitle() const
{
    return GrammarPolishKit::GrammarPolishModes::noChangeSubtitle(m_selectedMode).value_or(QString());
}

QString GrammarPolishOverlayViewModel::shownText() const
{
    return m_suggestionText.isEmpty() ? m_sourceText : m_suggestionText;
}

void GrammarPolishOverlayViewModel::raiseStickyTextAreaFloor()
{
    const std::optional<double> measured = measuredTextAreaHeight();
    if (measured && *measured > m_stickyTextAreaFloor)
        setStickyTextAreaFloor(*measured);
}

QString GrammarPolishOverlayViewModel::modeTitle(int mode)
{
    if (mode < 0 || mode > static_cast<int>(GrammarPolishMode::friendly))
        return {};
    return GrammarPolishKit::GrammarPolishModes::title(static_cast<GrammarPolishMode>(mode));
}

void GrammarPolishOverlayViewModel::chevronTapped()
{
    run(m_callbacks.onChevronTapped);
}

void GrammarPolishOverlayViewModel::chevronHoverChanged(bool hovered)
{
    run(m_callbacks.onChevronHoverChanged, hovered);
}

void GrammarPolishOverlayViewModel::modeTapped(int mode)
{
    if (mode < 0 || mode > static_cast<int>(GrammarPolishMode::friendly))
        return;
    run(m_callbacks.onModeTapped, static_cast<GrammarPolishMode>(mode));
}

void GrammarPolishOverlayViewModel::regenerateTapped()
{
    run(m_callbacks.onRegenerateTapped);
}

void GrammarPolishOverlayViewModel::copyTapped()
{
    run(m_callbacks.onCopyTapped);
}

void GrammarPolishOverlayViewModel::contentHeightMeasured(double height)
{
    run(m_callbacks.onContentHeightMeasured, height);
}

void GrammarPolishOverlayViewModel::headerHeightMeasured(double height)
{
    const double measured = std::max(height, headerLineHeight);
    if (!(height > 0) || std::abs(measured - m_headerHeight) < 1)
        return;
    m_headerHeight = measured;
    Q_EMIT derivedChanged();
    run(m_callbacks.onHeaderHeightChanged);
}

void GrammarPolishOverlayViewModel::translationLanguageChosen(int language)
{
    if (language < 0 || language > static_cast<int>(GrammarPolishTranslationLanguage::ukrainian))
        return;
    run(m_callbacks.onTranslationLanguageChanged, static_cast<GrammarPolishTranslationLanguage>(language));
}

void GrammarPolishOverlayViewModel::reviseTapped()
{
    run(m_callbacks.onReviseTapped);
}

bool GrammarPolishOverlayViewModel::canSubmitCustomInstruction() const
{
    return !m_isLoading && !GrammarPolishKit::GrammarPolishWhitespace::trimmed(m_customInstructionText).isEmpty();
}

void GrammarPolishOverlayViewModel::submitCustomInstruction()
{
    if (!canSubmitCustomInstruction())
        return;
    const QString typed = m_customInstructionText;
    run(m_callbacks.onCustomInstructionSubmitted, typed);
}

void GrammarPolishOverlayViewModel::customInstructionClosed()
{
    run(m_callbacks.onCustomInstructionClosed);
}

void GrammarPolishOverlayViewModel::customInstructionFocusGained()
{
    run(m_callbacks.onCustomInstructionFocusGained);
}

void GrammarPolishOverlayViewModel::acceptTapped()
{
    run(m_callbacks.onAcceptTapped);
}

void GrammarPolishOverlayViewModel::dismissTapped()
{
    run(m_callbacks.onDismissTapped);
}

void GrammarPolishOverlayViewModel::powerButtonTapped()
{
    run(m_callbacks.onPowerButtonTapped);
}

void GrammarPolishOverlayViewModel::logoTapped()
{
    run(m_callbacks.onLogoTapped);
}

void GrammarPolishOverlayViewModel::disableSelected(bool allSessions)
{
    run(m_callbacks.onDisableSelected,
        allSessions ? GrammarPolishDisableKind::allSessions : GrammarPolishDisableKind::pausedHour);
}

void GrammarPolishOverlayViewModel::disableMenuCancelled()
{
    run(m_callbacks.onDisableMenuCancel);
}

} // namespace vorela::grammarpolish

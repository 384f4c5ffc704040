#pragma once
// The one observable state between the grammar polish controller and the overlay views (card,
// chevrons, disable menu). The controller writes the properties and assigns the callbacks; the
// views read the properties and reach the callbacks through the invokables below. A write of an
// equal value (strings compared after NFC, NaN never equal) stores it silently; the derived
// values are re-notified with their inputs, except isNoChange and shownText, which notify only
// when they turn: the card's body follows them, and a body's measured height feeds derivedChanged
// back while the body is still being laid out. Main thread only.

#include "GrammarPolishKit/grammar_polish_mode.h"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vorela::grammarpolish {

using GrammarPolishKit::GrammarPolishMode;
using GrammarPolishKit::GrammarPolishTranslationLanguage;

enum class GrammarPolishPresentation { chevron, popover };
enum class GrammarPolishDisableKind { pausedHour, allSessions };

// The height the text area takes: NaN gives 24, then 24...320.
double boundedTextAreaHeight(double height);
// The text the copy button puts on the clipboard: the suggestion, else the source, trimmed;
// none when nothing is left.
std::optional<QString> grammarPolishCopyableText(const QString& suggestionText, const QString& sourceText);

class GrammarPolishOverlayViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the grammar polish controller")
    Q_PROPERTY(bool isPopover READ isPopover NOTIFY presentationChanged)
    Q_PROPERTY(int selectedMode READ selectedModeIndex NOTIFY selectedModeChanged)
    Q_PROPERTY(QString header READ header NOTIFY headerChanged)
    Q_PROPERTY(QString sourceText READ sourceText NOTIFY sourceTextChanged)
    Q_PROPERTY(QString suggestionText READ suggestionText NOTIFY suggestionTextChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged)
    Q_PROPERTY(QString errorMessage READ errorText NOTIFY errorMessageChanged)
    Q_PROPERTY(double chevronHeight READ chevronHeight NOTIFY chevronHeightChanged)
    Q_PROPERTY(double railHeight READ railHeight NOTIFY railHeightChanged)
    Q_PROPERTY(double chevronMorphProgress READ chevronMorphProgress NOTIFY chevronMorphProgressChanged)
    Q_PROPERTY(bool animatesChevronMorph READ animatesChevronMorph NOTIFY animatesChevronMorphChanged)
    Q_PROPERTY(bool isCustomInstructionVisible READ isCustomInstructionVisible NOTIFY isCustomInstructionVisibleChanged)
    Q_PROPERTY(QString customInstructionText READ customInstructionText WRITE setCustomInstructionText NOTIFY
                   customInstructionTextChanged)
    Q_PROPERTY(
        int selectedTranslationLanguage READ selectedTranslationLanguageIndex NOTIFY selectedTranslationLanguageChanged)
    Q_PROPERTY(QString selectedTranslationLanguageName READ selectedTranslationLanguageName NOTIFY
                   selectedTranslationLanguageChanged)
    Q_PROPERTY(bool showsCopiedConfirmation READ showsCopiedConfirmation NOTIFY showsCopiedConfirmationChanged)
    // The card came back from an Insert that wrote nothing: Copy is its action until it loads anew.
    Q_PROPERTY(bool isInsertRefused READ isInsertRefused NOTIFY isInsertRefusedChanged)
    Q_PROPERTY(bool errorAllowsRetry READ errorAllowsRetry NOTIFY errorAllowsRetryChanged)
    Q_PROPERTY(double stickyTextAreaFloor READ stickyTextAreaFloor NOTIFY stickyTextAreaFloorChanged)
    // Derived.
    Q_PROPERTY(bool isNoChange READ isNoChange NOTIFY isNoChangeChanged)
    Q_PROPERTY(double textAreaHeight READ textAreaHeight NOTIFY derivedChanged)
    Q_PROPERTY(double textAreaFrameHeight READ textAreaFrameHeight NOTIFY derivedChanged)
    Q_PROPERTY(int skeletonLineCount READ skeletonLineCount NOTIFY derivedChanged)
    Q_PROPERTY(QSizeF preferredCardSize READ preferredCardSize NOTIFY derivedChanged)
    Q_PROPERTY(bool isRetryDisabled READ isRetryDisabled NOTIFY derivedChanged)
    Q_PROPERTY(bool isRewriteDisabled READ isRewriteDisabled NOTIFY derivedChanged)
    Q_PROPERTY(QString noChangeTitle READ noChangeTitle NOTIFY selectedModeChanged)
    Q_PROPERTY(QString noChangeSubtitle READ noChangeSubtitle NOTIFY selectedModeChanged)
    Q_PROPERTY(bool canSubmitCustomInstruction READ canSubmitCustomInstruction NOTIFY submitStateChanged)
    // The shown text of the body: the suggestion, else the source.
    Q_PROPERTY(QString shownText READ shownText NOTIFY shownTextChanged)

public:
    static constexpr double cardWidth = 550;

    // `preferredLanguages`: the system's preferred language identifiers, most preferred first.
    explicit GrammarPolishOverlayViewModel(const QStringList& preferredLanguages, QObject* parent = nullptr);
    // With the languages of the system locale.
    explicit GrammarPolishOverlayViewModel(QObject* parent = nullptr);
    ~GrammarPolishOverlayViewModel() override;

    GrammarPolishPresentation presentation() const { return m_presentation; }
    bool isPopover() const { return m_presentation == GrammarPolishPresentation::popover; }
    GrammarPolishMode selectedMode() const { return m_selectedMode; }
    int selectedModeIndex() const { return static_cast<int>(m_selectedMode); }
    QString header() const { return m_header; }
    static constexpr double headerLineHeight = 20;
    QString sourceText() const { return m_sourceText; }
    QString suggestionText() const { return m_suggestionText; }
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    bool hasError() const { return m_errorMessage.has_value(); }
    QString errorText() const { return m_errorMessage.value_or(QString()); }
    double chevronHeight() const { return m_chevronHeight; }
    double railHeight() const { return m_railHeight; }
    double chevronMorphProgress() const { return m_chevronMorphProgress; }
    bool animatesChevronMorph() const { return m_animatesChevronMorph; }
    bool isCustomInstructionVisible() const { return m_isCustomInstructionVisible; }
    QString customInstructionText() const { return m_customInstructionText; }
    GrammarPolishTranslationLanguage selectedTranslationLanguage() const { return m_selectedTranslationLanguage; }
    int selectedTranslationLanguageIndex() const { return static_cast<int>(m_selectedTranslationLanguage); }
    QString selectedTranslationLanguageName() const;
    std::optional<double> measuredContentHeight() const { return m_measuredContentHeight; }
    bool showsCopiedConfirmation() const { return m_showsCopiedConfirmation; }
    bool isInsertRefused() const { return m_isInsertRefused; }
    std::optional<bool> serverVerdictUnchanged() const { return m_serverVerdictUnchanged; }
    bool errorAllowsRetry() const { return m_errorAllowsRetry; }
    std::optional<GrammarPolishDisableKind> disabledToast() const { return m_disabledToast; }
    double stickyTextAreaFloor() const { return m_stickyTextAreaFloor; }
    std::optional<double> estimatedTextAreaHeight() const { return m_estimatedTextAreaHeight; }

    void setPresentation(GrammarPolishPresentation value);
    void setSelectedMode(GrammarPolishMode value);
    void setHeader(const QString& value);
    void setSourceText(const QString& value);
    void setSuggestionText(const QString& value);
    void setIsLoading(bool value);
    void setErrorMessage(const std::optional<QString>& value);
    void setChevronHeight(double value);
    void setRailHeight(double value);
    void setChevronMorphProgress(double value);
    void setAnimatesChevronMorph(bool value);
    void setIsCustomInstructionVisible(bool value);
    void setCustomInstructionText(const QString& value);
    void setSelectedTranslationLanguage(GrammarPolishTranslationLanguage value);
    void setMeasuredContentHeight(std::optional<double> value);
    void setShowsCopiedConfirmation(bool value);
    // Lowered by a new source text or a new load.
    void setInsertRefused(bool value);
    void setServerVerdictUnchanged(std::optional<bool> value);
    void setErrorAllowsRetry(bool value);
    void setDisabledToast(std::optional<GrammarPolishDisableKind> value);
    void setStickyTextAreaFloor(double value);
    void setEstimatedTextAreaHeight(std::optional<double> value);

    bool isNoChange() const { return m_isNoChange; }
    std::optional<double> measuredTextAreaHeight() const;
    double textAreaHeight() const;
    // max(textAreaHeight, stickyTextAreaFloor): the frame of the text area.
    double textAreaFrameHeight() const;
    int skeletonLineCount() const;
    QSizeF preferredCardSize() const;
    bool isRetryDisabled() const;
    bool isRewriteDisabled() const;
    QString noChangeTitle() const;
    QString noChangeSubtitle() const;
    QString shownText() const;

    void raiseStickyTextAreaFloor();

    // Callbacks, assigned by the controller; an unset one makes the action a no-op.
    struct Callbacks
    {
        std::function<void()> onChevronTapped;
        std::function<void(bool)> onChevronHoverChanged;
        std::function<void(GrammarPolishMode)> onModeTapped;
        std::function<void()> onRegenerateTapped;
        std::function<void()> onCopyTapped;
        std::function<void(double)> onContentHeightMeasured;
        // The header's height changed the card's size.
        std::function<void()> onHeaderHeightChanged;
        std::function<void(GrammarPolishTranslationLanguage)> onTranslationLanguageChanged;
        std::function<void()> onReviseTapped;
        std::function<void(const QString&)> onCustomInstructionSubmitted;
        std::function<void()> onCustomInstructionClosed;
        std::function<void()> onCustomInstructionFocusGained;
        std::function<void()> onAcceptTapped;
        std::function<void()> onDismissTapped;
        std::function<void()> onPowerButtonTapped;
        std::function<void()> onLogoTapped;
        std::function<void(GrammarPolishDisableKind)> onDisableSelected;
        std::function<void()> onDisableMenuCancel;
    };
    const Callbacks& callbacks() const { return m_callbacks; }
    // Assigns one callback (always notifies callbacksChanged with its name):
    // `model.assign(&Callbacks::onCopyTapped, handler)`.
    template<typename F>
    void assign(F Callbacks::*slot, F handler)
    {
        m_callbacks.*slot = std::move(handler);
        Q_EMIT callbacksChanged();
    }

    // A mode's tab title.
    Q_INVOKABLE static QString modeTitle(int mode);

    // What the views call. Each runs its callback once when it is set.
    Q_INVOKABLE void chevronTapped();
    Q_INVOKABLE void chevronHoverChanged(bool hovered);
    Q_INVOKABLE void modeTapped(int mode);
    Q_INVOKABLE void regenerateTapped();
    Q_INVOKABLE void copyTapped();
    Q_INVOKABLE void contentHeightMeasured(double height);
    // The header's height on its lines: a header longer than a line (a refusal naming the words it
    // would change) makes the card taller by the lines it adds.
    Q_INVOKABLE void headerHeightMeasured(double height);
    Q_INVOKABLE void translationLanguageChosen(int language);
    Q_INVOKABLE void reviseTapped();
    // The submit rule: nothing while loading or for a blank text; else the text as typed.
    Q_INVOKABLE bool canSubmitCustomInstruction() const;
    Q_INVOKABLE void submitCustomInstruction();
    Q_INVOKABLE void customInstructionClosed();
    Q_INVOKABLE void customInstructionFocusGained();
    Q_INVOKABLE void acceptTapped();
    Q_INVOKABLE void dismissTapped();
    Q_INVOKABLE void powerButtonTapped();
    Q_INVOKABLE void logoTapped();
    Q_INVOKABLE void disableSelected(bool allSessions);
    Q_INVOKABLE void disableMenuCancelled();

Q_SIGNALS:
    void presentationChanged();
    void selectedModeChanged();
    void headerChanged();
    void sourceTextChanged();
    void suggestionTextChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void chevronHeightChanged();
    void railHeightChanged();
    void chevronMorphProgressChanged();
    void animatesChevronMorphChanged();
    void isCustomInstructionVisibleChanged();
    void customInstructionTextChanged();
    void selectedTranslationLanguageChanged();
    void measuredContentHeightChanged();
    void showsCopiedConfirmationChanged();
    void isInsertRefusedChanged();
    void serverVerdictUnchangedChanged();
    void errorAllowsRetryChanged();
    void disabledToastChanged();
    void stickyTextAreaFloorChanged();
    void estimatedTextAreaHeightChanged();
    void derivedChanged();
    void isNoChangeChanged();
    void shownTextChanged();
    void submitStateChanged();
    void callbacksChanged();

private:
    // Recomputes isNoChange after a write of one of its inputs, before anyone hears of the write;
    // true when it turned.
    bool refreshNoChange();
    // The signals of a write of the source or the suggestion, `shownBefore` the shown text before it.
    void announceTextWrite(void (GrammarPolishOverlayViewModel::*changed)(), const QString& shownBefore);

    GrammarPolishPresentation m_presentation = GrammarPolishPresentation::chevron;
    GrammarPolishMode m_selectedMode = GrammarPolishMode::improve;
    QString m_header;
    QString m_sourceText;
    QString m_suggestionText;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    double m_chevronHeight = 18;
    double m_railHeight = 18;
    double m_chevronMorphProgress = 1;
    bool m_animatesChevronMorph = false;
    bool m_isCustomInstructionVisible = false;
    QString m_customInstructionText;
    GrammarPolishTranslationLanguage m_selectedTranslationLanguage = GrammarPolishTranslationLanguage::englishAmerican;
    std::optional<double> m_measuredContentHeight;
    bool m_showsCopiedConfirmation = false;
    bool m_isInsertRefused = false;
    std::optional<bool> m_serverVerdictUnchanged;
    bool m_errorAllowsRetry = true;
    std::optional<GrammarPolishDisableKind> m_disabledToast;
    double m_stickyTextAreaFloor = 0;
    // One line's, until the header measures itself.
    double m_headerHeight = headerLineHeight;
    std::optional<double> m_estimatedTextAreaHeight;
    bool m_isNoChange = false;
    Callbacks m_callbacks;
};

} // namespace vorela::grammarpolish

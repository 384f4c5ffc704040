#pragma once
// The dictation language screen's state: the saved languages restored, the choice made in the
// searchable dropdown (none chosen means automatic detection), its summary, and continue, which
// saves the choice and hands the codes on as the user's answer. Main thread.

#include "OnboardingFlow/flow_session_state.h"
#include "OnboardingFlow/onboarding_analytics.h"

#include "Foundation/task.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

namespace OnboardingFlow {

class OnboardingLanguageService;

// The dropdown list's height for `rows` rows with `chosen` catalogue languages chosen: five rows
// show, the rest scroll; with two or more chosen the confirm row follows without a gap.
double languageDropdownListHeight(int rows, int chosen);

class OnboardingLanguageSelectionNodeViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList selectedCodes READ selectedCodes WRITE setSelectedCodes NOTIFY selectedCodesChanged)
    Q_PROPERTY(bool isSelectionReady READ isSelectionReady NOTIFY isSelectionReadyChanged)
    Q_PROPERTY(bool isSavingSelection READ isSavingSelection NOTIFY isSavingSelectionChanged)
    Q_PROPERTY(bool isDropdownOpen READ isDropdownOpen WRITE setDropdownOpen NOTIFY isDropdownOpenChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // Each {code, name, nativeName}.
    Q_PROPERTY(QVariantList selectedOptions READ selectedOptions NOTIFY selectedCodesChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY queryChanged)
    Q_PROPERTY(QString selectionSummary READ selectionSummary NOTIFY selectionSummaryChanged)
    // The chosen codes the catalogue knows.
    Q_PROPERTY(int knownSelectedCount READ knownSelectedCount NOTIFY selectedCodesChanged)
    // The dropdown: its language rows ({code, name, nativeName, selected}), the automatic row.
    Q_PROPERTY(QVariantList results READ results NOTIFY dropdownChanged)
    Q_PROPERTY(bool showsAutoDetectRow READ showsAutoDetectRow NOTIFY dropdownChanged)
    Q_PROPERTY(bool isAutoDetectSelected READ isAutoDetectSelected NOTIFY dropdownChanged)
    Q_PROPERTY(QString autoDetectLabel READ autoDetectLabel CONSTANT)
    Q_PROPERTY(bool showsEmptyMessage READ showsEmptyMessage NOTIFY dropdownChanged)
    Q_PROPERTY(double listHeight READ listHeight NOTIFY dropdownChanged)
    Q_PROPERTY(bool showsConfirmRow READ showsConfirmRow NOTIFY selectedCodesChanged)

public:
    // Starts restoring the saved languages at once.
    OnboardingLanguageSelectionNodeViewModel(std::shared_ptr<OnboardingLanguageService> languageService,
                                             OnboardingAnalyticsContext analytics,
                                             std::function<void(NodeFinishResult)> onFinish, QObject* parent = nullptr);
    ~OnboardingLanguageSelectionNodeViewModel() override;

    const QStringList& selectedCodes() const { return m_selectedCodes; }
    void setSelectedCodes(const QStringList& codes);
    bool isSelectionReady() const { return m_isSelectionReady; }
    bool isSavingSelection() const { return m_isSavingSelection; }
    bool isDropdownOpen() const { return m_isDropdownOpen; }
    void setDropdownOpen(bool open);
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);

    QVariantList selectedOptions() const;
    bool isSearching() const;
    QString selectionSummary() const;
    int knownSelectedCount() const;
    QVariantList results() const;
    bool showsAutoDetectRow() const;
    bool isAutoDetectSelected() const { return m_isSelectionReady && m_selectedCodes.isEmpty(); }
    QString autoDetectLabel() const;
    bool showsEmptyMessage() const;
    double listHeight() const;
    bool showsConfirmRow() const { return knownSelectedCount() >= 2; }

    Q_INVOKABLE void openDropdown();
    Q_INVOKABLE void confirmDropdown();
    // Closing without confirming (escape, a click elsewhere, the screen leaving): no event.
    Q_INVOKABLE void closeDropdown();
    Q_INVOKABLE void toggleLanguage(const QString& code);
    // The automatic detection row: no language chosen.
    Q_INVOKABLE void chooseAutoDetect();
    Q_INVOKABLE void saveAndContinue();

    // The latest restore, for tests and for continue to wait on.
    const fdn::TaskHandle<void>& restoreTask() const { return m_restoreTask; }

Q_SIGNALS:
    void selectedCodesChanged();
    void isSelectionReadyChanged();
    void isSavingSelectionChanged();
    void isDropdownOpenChanged();
    void queryChanged();
    void selectionSummaryChanged();
    void dropdownChanged();

private:
    void startRestore();
    void setSelectionReady(bool ready);
    void setSaving(bool saving);
    void trackButton(const QString& name, bool withCount) const;

    QStringList m_selectedCodes;
    bool m_isSelectionReady = false;
    bool m_isSavingSelection = false;
    bool m_isDropdownOpen = false;
    QString m_query;
    fdn::TaskHandle<void> m_restoreTask;
    std::shared_ptr<OnboardingLanguageService> m_languageService;
    OnboardingAnalyticsContext m_analytics;
    std::function<void(NodeFinishResult)> m_onFinish;
};

} // namespace OnboardingFlow

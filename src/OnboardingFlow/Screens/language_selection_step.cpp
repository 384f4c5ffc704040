#include "OnboardingFlow/Screens/language_selection_step.h"

#include "OnboardingFlow/onboarding_resources.h"
#include "OnboardingFlow/onboarding_services.h"

#include "DictationLanguageCatalog/dictation_language_catalog.h"

#include "Foundation/executor.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace OnboardingFlow {
namespace {

using ViewModel = OnboardingLanguageSelectionNodeViewModel;

QVariantMap optionMap(const DictationLanguageCatalog::DictationLanguageOption& option)
{
    return {{QStringLiteral("code"), option.code},
            {QStringLiteral("name"), option.name},
            {QStringLiteral("nativeName"), option.nativeName}};
}

// Spaces and tabs only: a line break typed into the field counts as searching.
bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Each restore loads once and applies what it got; the model may be gone by then.
QCoro::Task<void> restoreSelection(QPointer<ViewModel> self, std::shared_ptr<OnboardingLanguageService> service,
                                   std::function<void(ViewModel&, QStringList)> apply)
{
    if (!self)
        co_return;
    const std::optional<OnboardingLanguageSelection> answer = co_await service->loadLanguages();
    if (!self || !answer)
        co_return;
    apply(*self,
          answer->isUnset() ? QStringList{QStringLiteral("en")}
                            : DictationLanguageCatalog::normalizeCodes(*answer->stored));
}

} // namespace

double languageDropdownListHeight(int rows, int chosen)
{
    if (rows <= 0)
        return 56;
    return 40.0 * std::min(rows, 5) + (chosen >= 2 ? 4 : 12);
}

ViewModel::OnboardingLanguageSelectionNodeViewModel(std::shared_ptr<OnboardingLanguageService> languageService,
                                                    OnboardingAnalyticsContext analytics,
                                                    std::function<void(NodeFinishResult)> onFinish, QObject* parent)
    : QObject(parent)
    , m_languageService(std::move(languageService))
    , m_analytics(std::move(analytics))
    , m_onFinish(std::move(onFinish))
{
    // Every derived value follows its inputs.
    connect(this, &ViewModel::selectedCodesChanged, this, &ViewModel::selectionSummaryChanged);
    connect(this, &ViewModel::isSelectionReadyChanged, this, &ViewModel::selectionSummaryChanged);
    connect(this, &ViewModel::selectedCodesChanged, this, &ViewModel::dropdownChanged);
    connect(this, &ViewModel::isSelectionReadyChanged, this, &ViewModel::dropdownChanged);
    connect(this, &ViewModel::queryChanged, this, &ViewModel::dropdownChanged);
    startRestore();
}

ViewModel::~OnboardingLanguageSelectionNodeViewModel() = default;

void ViewModel::startRestore()
{
    m_restoreTask = fdn::spawn(fdn::mainExecutor(),
                               [self = QPointer(this), service = m_languageService](std::stop_token) {
        return restoreSelection(self, service, [](ViewModel& model, QStringList codes) {
            model.setSelectedCodes(codes);
            model.setSelectionReady(true);
        });
    });
}

void ViewModel::setSelectedCodes(const QStringList& codes)
{
    if (codes == m_selectedCodes)
        return;
    m_selectedCodes = codes;
    Q_EMIT selectedCodesChanged();
}

void ViewModel::setSelectionReady(bool ready)
{
    if (ready == m_isSelectionReady)
        return;
    m_isSelectionReady = ready;
    Q_EMIT isSelectionReadyChanged();
}

void ViewModel::setSaving(bool saving)
{
    if (saving == m_isSavingSelection)
        return;
    m_isSavingSelection = saving;
    Q_EMIT isSavingSelectionChanged();
}

void ViewModel::setDropdownOpen(bool open)
{
    if (open == m_isDropdownOpen)
        return;
    m_isDropdownOpen = open;
    Q_EMIT isDropdownOpenChanged();
}

void ViewModel::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
}

QVariantList ViewModel::selectedOptions() const
{
    QVariantList options;
    for (const QString& code : m_selectedCodes) {
        if (const auto option = DictationLanguageCatalog::option(code))
            options.append(optionMap(*option));
    }
    return options;
}

bool ViewModel::isSearching() const
{
    return std::any_of(m_query.cbegin(), m_query.cend(), [](QChar c) { return !isHorizontalSpace(c); });
}

int ViewModel::knownSelectedCount() const
{
    return int(DictationLanguageCatalog::options(m_selectedCodes).size());
}

QString ViewModel::selectionSummary() const
{
    if (!m_isSelectionReady)
        return localizedString(QStringLiteral("onboarding.languageSelection.loading"));
    if (m_selectedCodes.isEmpty())
        return autoDetectLabel();
    const int known = knownSelectedCount();
    if (known == 1)
        return localizedString(QStringLiteral("onboarding.languageSelection.selected.one"));
    return localizedFormat(QStringLiteral("onboarding.languageSelection.selected.many"), {QString::number(known)});
}

QString ViewModel::autoDetectLabel() const
{
    return DictationLanguageCatalog::autoDetectLabel();
}

QVariantList ViewModel::results() const
{
    QVariantList rows;
    for (const auto& option : DictationLanguageCatalog::search(m_query)) {
        QVariantMap row = optionMap(option);
        row.insert(QStringLiteral("selected"), m_selectedCodes.contains(option.code));
        rows.append(row);
    }
    return rows;
}

bool ViewModel::showsAutoDetectRow() const
{
    return m_isSelectionReady && DictationLanguageCatalog::matchesAutoDetect(m_query);
}

bool ViewModel::showsEmptyMessage() const
{
    return !showsAutoDetectRow() && DictationLanguageCatalog::search(m_query).empty();
}

double ViewModel::listHeight() const
{
    const int rows = int(DictationLanguageCatalog::search(m_query).size()) + (showsAutoDetectRow() ? 1 : 0);
    return languageDropdownListHeight(rows, knownSelectedCount());
}

void ViewModel::trackButton(const QString& name, bool withCount) const
{
    AnalyticsProperties properties{{QStringLiteral("button_name"), name}};
    if (withCount)
        properties.insert(QStringLiteral("language_count"), QString::number(knownSelectedCount()));
    m_analytics.track(OnboardingAnalyticEvent::onboarding_button_clicked, properties);
}

void ViewModel::openDropdown()
{
    if (!m_isSelectionReady || m_isSavingSelection || m_isDropdownOpen)
        return;
    setDropdownOpen(true);
    setQuery(QString());
    trackButton(QStringLiteral("language_dropdown"), false);
}

void ViewModel::confirmDropdown()
{
    trackButton(QStringLiteral("language_confirm"), true);
    setDropdownOpen(false);
    setQuery(QString());
}

void ViewModel::closeDropdown()
{
    setDropdownOpen(false);
    setQuery(QString());
}

void ViewModel::toggleLanguage(const QString& code)
{
    if (!m_isSelectionReady || m_isSavingSelection)
        return;
    QStringList codes = m_selectedCodes;
    const qsizetype at = codes.indexOf(code);
    if (at < 0)
        codes.append(code);
    else
        codes.removeAt(at);
    setSelectedCodes(codes);
}

void ViewModel::chooseAutoDetect()
{
    if (!m_isSelectionReady || m_isSavingSelection)
        return;
    setSelectedCodes({});
}

void ViewModel::saveAndContinue()
{
    if (m_isSavingSelection)
        return;
    setSaving(true);
    fdn::spawn(fdn::mainExecutor(), [self = QPointer(this)](std::stop_token) -> QCoro::Task<void> {
        if (!self)
            co_return;
        // A restore still running is waited for; one that gave nothing is tried once more.
        const fdn::TaskHandle<void> pending = self->m_restoreTask;
        if (!pending.isFinished())
            co_await pending.value();
        if (self && !self->m_isSelectionReady) {
            self->startRestore();
            const fdn::TaskHandle<void> retry = self->m_restoreTask;
            co_await retry.value();
        }
        if (!self)
            co_return;
        if (!self->m_isSelectionReady) {
            self->setSaving(false);
            co_return;
        }
        self->trackButton(QStringLiteral("continue"), true);
        const QStringList codes = self->m_selectedCodes;
        const std::shared_ptr<OnboardingLanguageService> service = self->m_languageService;
        const bool saved = co_await service->saveLanguages(codes);
        if (!self)
            co_return;
        if (saved && self->m_onFinish) {
            UserPersonalizationModel answers;
            answers.dictationLanguageCodes = codes;
            self->m_onFinish(NodeFinishResult{std::nullopt, std::move(answers)});
        }
        if (self)
            self->setSaving(false);
    });
}

} // namespace OnboardingFlow

#include "AppUI/voice_picker_model.h"

#include "Foundation/l10n.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace AppUI {

namespace {

const QString moduleName = QStringLiteral("AppUI");

QCollator caseInsensitiveCollator()
{
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// Canonical forms first: a precomposed letter and its decomposed spelling are the same text.
bool containsIgnoringCase(const QString& text, const QString& query)
{
    return text.normalized(QString::NormalizationForm_C).contains(query, Qt::CaseInsensitive);
}

} // namespace

QHash<QString, QList<AppVoice>> groupVoicesByLanguage(const QList<AppVoice>& voices)
{
    QHash<QString, QList<AppVoice>> groups;
    for (const AppVoice& voice : voices)
        groups[voice.languageCode].append(voice);
    return groups;
}

void sortGroupVoices(QList<AppVoice>& voices)
{
    const QCollator collator = caseInsensitiveCollator();
    std::stable_sort(voices.begin(), voices.end(), [&collator](const AppVoice& a, const AppVoice& b) {
        if (a.isSystemVoice != b.isSystemVoice)
            return !a.isSystemVoice;
        return collator.compare(a.name, b.name) < 0;
    });
}

void sortLanguageGroups(QList<VoiceLanguageGroup>& groups, const QSet<QString>& userLanguageCodes)
{
    const QCollator collator = caseInsensitiveCollator();
    const auto preferred = [&userLanguageCodes](const VoiceLanguageGroup& g) {
        return !g.languageCode.isEmpty() && userLanguageCodes.contains(g.languageCode);
    };
    std::stable_sort(groups.begin(), groups.end(), [&](const VoiceLanguageGroup& a, const VoiceLanguageGroup& b) {
        const bool pa = preferred(a);
        const bool pb = preferred(b);
        if (pa != pb)
            return pa;
        return collator.compare(a.displayName, b.displayName) < 0;
    });
}

QSet<QString> languageCodesFrom(const QStringList& identifiers)
{
    QSet<QString> codes;
    for (const QString& identifier : identifiers) {
        // Kept as text: QLocale turns a language it does not know into "C".
        const QString language = identifier.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
        const bool letters = language.size() >= 2 && language.size() <= 3
            && std::all_of(language.begin(), language.end(), [](QChar c) { return c.isLetter() && c.unicode() < 128; });
        codes.insert(letters ? language.toLower() : identifier.left(2));
    }
    return codes;
}

const QSet<QString>& userLanguageCodes()
{
    static const QSet<QString> codes = languageCodesFrom(QLocale::system().uiLanguages());
    return codes;
}

VoicePickerModel::VoicePickerModel(QSet<QString> userLanguages) : m_userLanguages(std::move(userLanguages)) {}

void VoicePickerModel::preview(const AppVoice& voice) const
{
    if (m_onPreview)
        m_onPreview(voice);
}

void VoicePickerModel::setOpen(bool open)
{
    if (open == m_isOpen)
        return;
    m_isOpen = open;
    if (!open) {
        m_searchText.clear();
        m_showMoreLanguages = false;
    }
}

void VoicePickerModel::choose(const AppVoice& voice)
{
    m_selectedVoiceID = voice.id;
    if (m_selectionWritten)
        m_selectionWritten(voice.id);
    setOpen(false);
}

std::optional<AppVoice> VoicePickerModel::selectedVoice() const
{
    for (const AppVoice& voice : m_voices) {
        if (voice.id == m_selectedVoiceID)
            return voice;
    }
    return std::nullopt;
}

QString VoicePickerModel::triggerTitle() const
{
    if (const auto voice = selectedVoice())
        return voice->name;
    return fdn::l10n::string(moduleName, QStringLiteral("voicePicker.defaultVoice"));
}

bool VoicePickerModel::isSearching() const
{
    return !m_searchText.trimmed().isEmpty();
}

QList<AppVoice> VoicePickerModel::nonFeaturedVoices() const
{
    QSet<QString> featuredIDs;
    for (const AppVoice& voice : m_featured)
        featuredIDs.insert(voice.id);
    QList<AppVoice> result;
    for (const AppVoice& voice : m_voices) {
        if (!featuredIDs.contains(voice.id))
            result.append(voice);
    }
    return result;
}

QList<AppVoice> VoicePickerModel::searchResults() const
{
    const QString query = QLocale().toLower(m_searchText.trimmed()).normalized(QString::NormalizationForm_C);
    if (query.isEmpty())
        return {};
    QList<AppVoice> results;
    for (const AppVoice& voice : nonFeaturedVoices()) {
        if (containsIgnoringCase(voice.name, query) || containsIgnoringCase(voice.subtitle, query)
            || containsIgnoringCase(voice.languageDisplayName, query)) {
            results.append(voice);
        }
    }
    return results;
}

bool VoicePickerModel::hasLanguageCodes() const
{
    return std::any_of(m_voices.begin(), m_voices.end(), [](const AppVoice& v) { return !v.languageCode.isEmpty(); });
}

QList<VoiceLanguageGroup> VoicePickerModel::languageGroups() const
{
    QList<AppVoice> coded;
    QStringList order;
    for (const AppVoice& voice : nonFeaturedVoices()) {
        if (voice.languageCode.isEmpty())
            continue;
        if (!order.contains(voice.languageCode))
            order.append(voice.languageCode);
        coded.append(voice);
    }
    const auto grouped = groupVoicesByLanguage(coded);
    QList<VoiceLanguageGroup> groups;
    for (const QString& code : order) {
        VoiceLanguageGroup group{code, QString(), grouped.value(code)};
        // The first voice in input order names the group, before sorting.
        group.displayName = group.voices.constFirst().languageDisplayName;
        sortGroupVoices(group.voices);
        groups.append(std::move(group));
    }
    sortLanguageGroups(groups, m_userLanguages);
    return groups;
}

QList<VoiceLanguageGroup> VoicePickerModel::preferredLanguageGroups() const
{
    QList<VoiceLanguageGroup> result;
    for (VoiceLanguageGroup& group : languageGroups()) {
        if (m_userLanguages.contains(group.languageCode))
            result.append(std::move(group));
    }
    return result;
}

QList<VoiceLanguageGroup> VoicePickerModel::otherLanguageGroups() const
{
    QList<VoiceLanguageGroup> result;
    for (VoiceLanguageGroup& group : languageGroups()) {
        if (!m_userLanguages.contains(group.languageCode))
            result.append(std::move(group));
    }
    return result;
}

void VoicePickerModel::appendLanguageSection(QList<Row>& rows, const VoiceLanguageGroup& group) const
{
    const QString title = group.displayName + QStringLiteral(" (") + QString::number(group.voices.size())
        + QLatin1Char(')');
    rows.append(Row{Row::Kind::header, title, std::nullopt, {}, group.languageCode});
    bool anyOther = false;
    bool anySystem = false;
    for (const AppVoice& voice : group.voices) {
        if (voice.isSystemVoice) {
            anySystem = true;
        } else {
            anyOther = true;
            rows.append(Row{Row::Kind::voice, QString(), voice, {}, group.languageCode});
        }
    }
    if (anyOther && anySystem) {
        rows.append(Row{Row::Kind::systemVoicesSeparator,
                        fdn::l10n::string(moduleName, QStringLiteral("voicePicker.systemVoices")),
                        std::nullopt,
                        {},
                        group.languageCode});
    }
    for (const AppVoice& voice : group.voices) {
        if (voice.isSystemVoice)
            rows.append(Row{Row::Kind::voice, QString(), voice, {}, group.languageCode});
    }
}

QList<VoicePickerModel::Row> VoicePickerModel::rows() const
{
    QList<Row> rows;
    if (isSearching()) {
        const QList<AppVoice> results = searchResults();
        for (const AppVoice& voice : results)
            rows.append(Row{Row::Kind::voice, QString(), voice, {}, QString()});
        if (results.isEmpty()) {
            rows.append(Row{Row::Kind::noResults,
                            fdn::l10n::string(moduleName, QStringLiteral("voicePicker.noResults")),
                            std::nullopt,
                            {},
                            QString()});
        }
        return rows;
    }
    const QString featured = QStringLiteral("featured");
    if (!m_featured.isEmpty()) {
        rows.append(Row{Row::Kind::header,
                        fdn::l10n::string(moduleName, QStringLiteral("voicePicker.featured")),
                        std::nullopt,
                        {},
                        featured});
        rows.append(Row{Row::Kind::featuredGrid, QString(), std::nullopt, m_featured, featured});
    }
    if (!hasLanguageCodes()) {
        const QString all = QStringLiteral("all");
        rows.append(Row{Row::Kind::header,
                        fdn::l10n::string(moduleName, QStringLiteral("voicePicker.allVoices")),
                        std::nullopt,
                        {},
                        all});
        for (const AppVoice& voice : nonFeaturedVoices())
            rows.append(Row{Row::Kind::voice, QString(), voice, {}, all});
        return rows;
    }
    const QList<VoiceLanguageGroup> groups = languageGroups();
    QList<VoiceLanguageGroup> others;
    for (const VoiceLanguageGroup& group : groups) {
        if (m_userLanguages.contains(group.languageCode))
            appendLanguageSection(rows, group);
        else
            others.append(group);
    }
    if (others.isEmpty())
        return rows;
    rows.append(Row{Row::Kind::moreLanguages,
                    fdn::l10n::string(moduleName, QStringLiteral("voicePicker.moreLanguages")),
                    std::nullopt,
                    {},
                    QString()});
    if (m_showMoreLanguages) {
        for (const VoiceLanguageGroup& group : others)
            appendLanguageSection(rows, group);
    }
    return rows;
}

} // namespace AppUI

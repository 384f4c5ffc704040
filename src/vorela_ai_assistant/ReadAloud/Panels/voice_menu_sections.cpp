#include "ReadAloud/Panels/voice_menu_sections.h"

#include "VMSCore/voice_tag.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace vorela::readaloud {

namespace {

using voicekit::VoiceList;
using voicekit::VoiceRef;

constexpr double menuPadding = 12;
constexpr double moreVoicesRow = 26;
constexpr double sectionGap = 9;
constexpr double headerHeight = 18;
constexpr double rowHeight = 24;

QString voiceMenuLanguageCode(const voicekit::VoiceRepresentable& voice)
{
    const vms::Locale locale = voice.locale();
    if (QString code = locale.languageCode(); !code.isEmpty())
        return code;
    QString identifier = locale.identifier();
    identifier.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (QString code = vms::Language(identifier).languageCode(); !code.isEmpty())
        return code;
    return QStringLiteral("#");
}

std::optional<QString> regionCodeForAccent(const QString& accent)
{
    static const std::vector<std::pair<QString, QString>> table{
        {QStringLiteral("american-african-american"), QStringLiteral("US")},
        {QStringLiteral("american-neutral"), QStringLiteral("US")},
        {QStringLiteral("australian"), QStringLiteral("AU")},
        {QStringLiteral("british"), QStringLiteral("GB")},
        {QStringLiteral("indian"), QStringLiteral("IN")},
        {QStringLiteral("nigerian"), QStringLiteral("NG")},
    };
    for (const auto& [value, region] : table)
        if (value == accent)
            return region;
    return std::nullopt;
}

std::optional<QString> accentRegionCode(const voicekit::VoiceRepresentable& voice)
{
    if (voiceMenuLanguageCode(voice) != QLatin1String("en"))
        return std::nullopt;
    if (const auto accent = vms::tag_queries::accent(voice.tags()))
        if (auto region = regionCodeForAccent(accent->rawValue))
            return region;
    const QString region = voice.locale().regionCode().toUpper();
    if (region.size() == 2)
        return region;
    return QStringLiteral("US");
}

QString voiceMenuSubtitle(const voicekit::VoiceRepresentable& voice, const vms::Locale& display)
{
    const vms::Locale locale = voice.locale();
    if (!locale.regionCode().isEmpty()) {
        const QString region = locale.regionDisplayName(display);
        if (!region.isEmpty())
            return region;
    }
    if (locale.identifier().isEmpty())
        return QString();
    return vms::Language(locale.identifier()).displayName(display);
}

VoiceList uniqueVoices(std::initializer_list<const VoiceList*> lists)
{
    VoiceList out;
    QSet<QString> seen;
    for (const VoiceList* list : lists)
        for (const VoiceRef& voice : *list) {
            if (!voice || seen.contains(voice->id()))
                continue;
            seen.insert(voice->id());
            out.append(voice);
        }
    return out;
}

VoiceList offlineFiltered(const VoiceList& voices, const std::optional<QSet<QString>>& offlineVoiceIds)
{
    if (!offlineVoiceIds)
        return voices;
    VoiceList out;
    for (const VoiceRef& voice : voices)
        if (offlineVoiceIds->contains(voice->id()))
            out.append(voice);
    return out;
}

MenuBarVoiceMenuItem row(const voicekit::VoiceRepresentable& voice, const QSet<QString>& freeVoiceIds,
                         const vms::Locale& display)
{
    return {voice.id(), voice.name(), voiceMenuSubtitle(voice, display), !freeVoiceIds.contains(voice.id())};
}

std::optional<QString> fallbackLanguageCode(const VoiceList& voices, const QSet<QString>& preferred)
{
    for (const VoiceRef& voice : voices)
        if (const QString code = voiceMenuLanguageCode(*voice); preferred.contains(code))
            return code;
    if (voices.isEmpty())
        return std::nullopt;
    return voiceMenuLanguageCode(*voices.constFirst());
}

QString capitalizedWords(const QString& text)
{
    QString out = text.toLower();
    bool wordStart = true;
    for (QChar& c : out) {
        if (wordStart && c.isLetter())
            c = c.toUpper();
        wordStart = !c.isLetterOrNumber();
    }
    return out;
}

QCollator menuCollator()
{
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

MenuBarVoiceMenuSection makeLanguageSection(const QString& code, VoiceList voices, const QSet<QString>& freeVoiceIds,
                                            const vms::Locale& display)
{
    MenuBarVoiceMenuSection section;
    section.kind = MenuBarVoiceMenuSection::Kind::language;
    const QString name = vms::Language(code).displayName(display);
    if (!name.isEmpty() && code != QLatin1String("#"))
        section.title = capitalizedWords(name);
    else
        section.title = (voices.isEmpty() ? code : voiceMenuLanguageCode(*voices.constFirst())).toUpper();

    std::vector<MenuBarVoiceMenuItem> rows;
    for (const VoiceRef& voice : voices)
        rows.push_back(row(*voice, freeVoiceIds, display));
    const QCollator collator = menuCollator();
    std::stable_sort(rows.begin(), rows.end(), [&](const MenuBarVoiceMenuItem& a, const MenuBarVoiceMenuItem& b) {
        const bool aFree = !a.showsAvatar;
        const bool bFree = !b.showsAvatar;
        if (aFree != bFree)
            return !aFree;
        if (const int c = collator.compare(a.subtitle, b.subtitle); c != 0)
            return c < 0;
        return collator.compare(a.name, b.name) < 0;
    });
    section.items = std::move(rows);
    return section;
}

std::vector<MenuBarVoiceMenuSection> limitVoiceMenuSections(std::vector<MenuBarVoiceMenuSection> sections,
                                                            std::optional<double> maxMenuHeight)
{
    if (!maxMenuHeight || !(*maxMenuHeight > 0))
        return sections;
    double budget = *maxMenuHeight - menuPadding - moreVoicesRow;
    std::vector<MenuBarVoiceMenuSection> placed;
    for (MenuBarVoiceMenuSection& section : sections) {
        const double gap = placed.empty() ? 0 : sectionGap;
        if (section.kind != MenuBarVoiceMenuSection::Kind::language) {
            const double header = section.kind == MenuBarVoiceMenuSection::Kind::featured ? headerHeight : 0;
            budget -= gap + header + rowHeight * static_cast<double>(section.items.size());
            placed.push_back(std::move(section));
            continue;
        }
        budget -= gap + headerHeight;
        const double fitting = std::floor(budget / rowHeight);
        const auto rows = static_cast<std::size_t>(
            std::max(0.0, std::min(fitting, static_cast<double>(section.items.size()))));
        if (rows == 0)
            continue;
        section.items.resize(rows);
        budget -= rowHeight * static_cast<double>(rows);
        placed.push_back(std::move(section));
    }
    return placed;
}

} // namespace

QSet<QString> preferredLanguageCodes(const QStringList& languages)
{
    QSet<QString> codes;
    for (QString entry : languages) {
        entry.replace(QLatin1Char('_'), QLatin1Char('-'));
        if (const QString code = vms::Language(entry).languageCode(); !code.isEmpty()) {
            codes.insert(code);
            continue;
        }
        const QStringList pieces = entry.split(QLatin1Char('-'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            codes.insert(pieces.constFirst());
    }
    return codes;
}

std::vector<MenuBarVoiceMenuSection> makeVoiceMenuSections(
    const VoiceList& featuredVoices, const VoiceList& defaultVoices, const VoiceList& freeVoices,
    const QString& selectedVoiceId, const std::optional<QSet<QString>>& offlineVoiceIds, const QSet<QString>& preferred,
    std::optional<double> maxMenuHeight, const vms::Locale& display)
{
    const VoiceList featuredAvailable = offlineFiltered(uniqueVoices({&featuredVoices}), offlineVoiceIds);
    QSet<QString> featuredVoiceIds;
    for (const VoiceRef& voice : featuredAvailable)
        featuredVoiceIds.insert(voice->id());
    QSet<QString> freeVoiceIds;
    for (const VoiceRef& voice : freeVoices)
        if (voice)
            freeVoiceIds.insert(voice->id());
    const VoiceList allVoices = uniqueVoices({&featuredVoices, &defaultVoices, &freeVoices});
    const VoiceList allAvailable = offlineFiltered(allVoices, offlineVoiceIds);

    auto withId = [&selectedVoiceId](const VoiceList& voices) -> VoiceRef {
        for (const VoiceRef& voice : voices)
            if (voice->id() == selectedVoiceId)
                return voice;
        return nullptr;
    };
    const VoiceRef selectedAvailable = withId(allAvailable);
    const VoiceRef reference = selectedAvailable ? selectedAvailable : withId(allVoices);

    const std::optional<QString> primaryLanguageCode = reference
        ? std::optional<QString>(voiceMenuLanguageCode(*reference))
        : fallbackLanguageCode(allAvailable, preferred);
    const QString selectedRegionCode =
        (reference ? accentRegionCode(*reference) : std::nullopt).value_or(QStringLiteral("US"));

    std::vector<MenuBarVoiceMenuSection> sections;
    if (selectedAvailable)
        sections.push_back(
            {MenuBarVoiceMenuSection::Kind::selected, QString(), {row(*selectedAvailable, freeVoiceIds, display)}});

    std::vector<MenuBarVoiceMenuItem> featuredRows;
    for (const VoiceRef& voice : featuredAvailable)
        if (!selectedAvailable || voice->id() != selectedAvailable->id())
            featuredRows.push_back(row(*voice, freeVoiceIds, display));
    if (!featuredRows.empty())
        sections.push_back({MenuBarVoiceMenuSection::Kind::featured, QString(), std::move(featuredRows)});

    VoiceList languageVoices;
    if (primaryLanguageCode) {
        for (const VoiceRef& voice : offlineFiltered(uniqueVoices({&defaultVoices, &freeVoices}), offlineVoiceIds)) {
            if ((selectedAvailable && voice->id() == selectedAvailable->id()) || featuredVoiceIds.contains(voice->id()))
                continue;
            if (voiceMenuLanguageCode(*voice) != *primaryLanguageCode)
                continue;
            if (*primaryLanguageCode == QLatin1String("en") && accentRegionCode(*voice) != selectedRegionCode)
                continue;
            languageVoices.append(voice);
        }
    }
    // Grouped by language code, in first-seen order.
    std::vector<std::pair<QString, VoiceList>> groups;
    for (const VoiceRef& voice : languageVoices) {
        const QString code = voiceMenuLanguageCode(*voice);
        auto it = std::find_if(groups.begin(), groups.end(), [&code](const auto& g) { return g.first == code; });
        if (it == groups.end())
            groups.emplace_back(code, VoiceList{voice});
        else
            it->second.append(voice);
    }
    // Each with its language code.
    std::vector<std::pair<QString, MenuBarVoiceMenuSection>> languageSections;
    for (auto& [code, voices] : groups)
        languageSections.emplace_back(code, makeLanguageSection(code, voices, freeVoiceIds, display));
    const QCollator collator = menuCollator();
    std::stable_sort(languageSections.begin(), languageSections.end(), [&](const auto& a, const auto& b) {
        const bool aPreferred = preferred.contains(a.first);
        const bool bPreferred = preferred.contains(b.first);
        if (aPreferred != bPreferred)
            return aPreferred;
        return collator.compare(a.second.title, b.second.title) < 0;
    });
    for (auto& [code, section] : languageSections)
        sections.push_back(std::move(section));
    return limitVoiceMenuSections(std::move(sections), maxMenuHeight);
}

} // namespace vorela::readaloud

#include "SettingsPages/spoken_languages_picker.h"

#include "SettingsPages/settings_pages_strings.h"

#include "DictationLanguageCatalog/dictation_language_catalog.h"

#include <algorithm>

namespace vorela::settings_pages {

qreal spokenLanguagesListHeight(int rows)
{
    if (rows <= 0)
        return 56;
    return std::min(rows, 5) * 40 + 12;
}

qreal spokenLanguagesPickerX(qreal addButtonX, qreal rowWidth)
{
    const qreal x = std::min(addButtonX, rowWidth - spokenLanguagesPickerWidth);
    return x < 0 ? 0 : x;
}

QString emptyMessageQuery(const QString& query)
{
    qsizetype start = 0;
    qsizetype end = query.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(query[start]))
        ++start;
    while (end > start && blank(query[end - 1]))
        --end;
    return query.mid(start, end - start);
}

void SpokenLanguagesPicker::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
}

bool SpokenLanguagesPicker::showsAutoDetect() const
{
    return DictationLanguageCatalog::matchesAutoDetect(m_query);
}

QVariantList SpokenLanguagesPicker::options() const
{
    QVariantList rows;
    for (const auto& option : DictationLanguageCatalog::search(m_query)) {
        rows.append(QVariantMap{{QStringLiteral("code"), option.code},
                                {QStringLiteral("name"), option.name},
                                {QStringLiteral("nativeName"), option.nativeName}});
    }
    return rows;
}

qreal SpokenLanguagesPicker::listHeight() const
{
    const int rows = static_cast<int>(DictationLanguageCatalog::search(m_query).size()) + (showsAutoDetect() ? 1 : 0);
    return spokenLanguagesListHeight(rows);
}

QString SpokenLanguagesPicker::emptyMessage() const
{
    return settingsFormat(QStringLiteral("settings.general.spokenLanguagesEmpty %@"), {emptyMessageQuery(m_query)});
}

QString SpokenLanguagesPicker::autoDetectLabel() const
{
    return DictationLanguageCatalog::autoDetectLabel();
}

QVariantList SpokenLanguagesPicker::selectedOptions(const QStringList& codes)
{
    QVariantList chips;
    for (const QString& code : codes) {
        if (const auto option = DictationLanguageCatalog::option(code))
            chips.append(QVariantMap{{QStringLiteral("code"), option->code}, {QStringLiteral("name"), option->name}});
    }
    return chips;
}

namespace {

QColor appearanceFill(bool dark, qreal darkAlpha, qreal lightAlpha)
{
    return dark ? QColor::fromRgbF(1, 1, 1, darkAlpha) : QColor::fromRgbF(0, 0, 0, lightAlpha);
}

} // namespace

QColor SettingsFills::hoverFill(bool dark)
{
    return appearanceFill(dark, 0.05, 0.03);
}

QColor SettingsFills::pillFill(bool dark)
{
    return appearanceFill(dark, 0.07, 0.05);
}

QColor SettingsFills::pillHoverFill(bool dark)
{
    return appearanceFill(dark, 0.12, 0.09);
}

QColor SettingsFills::pillPressedFill(bool dark)
{
    return appearanceFill(dark, 0.16, 0.13);
}

QColor SettingsFills::optionFill(bool dark, bool selected, bool activeHover, QColor accentBackground)
{
    if (selected)
        return accentBackground;
    return dark ? appearanceFill(true, activeHover ? 0.08 : 0.03, 0)
                : appearanceFill(false, 0, activeHover ? 0.09 : 0.04);
}

QColor SettingsFills::chipFill(bool dark)
{
    return appearanceFill(dark, 0.03, 0.05);
}

QColor SettingsFills::addButtonFill(bool dark, bool hovered)
{
    if (dark)
        return appearanceFill(true, hovered ? 0.12 : 0.08, 0);
    return hovered ? QColor::fromRgbF(0, 0, 0, 0.03) : QColor(Qt::white);
}

} // namespace vorela::settings_pages

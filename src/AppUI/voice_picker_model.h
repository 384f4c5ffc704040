#pragma once
// The logic of the voice picker: the selection, the search, and the list it shows (featured
// voices, then the user's languages, the other languages behind a disclosure row, system voices
// below a separator in each). Nothing is cached: every read derives from the current fields.
// Main thread.

#include "AppUI/shared_model_types.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace AppUI {

struct VoiceLanguageGroup
{
    QString languageCode;
    QString displayName;
    QList<AppVoice> voices;
};

// By language code, exact; each list in input order.
QHash<QString, QList<AppVoice>> groupVoicesByLanguage(const QList<AppVoice>& voices);
// Stable: voices that are not system voices first, then by name, case-insensitively in the
// current locale.
void sortGroupVoices(QList<AppVoice>& voices);
// The user's languages first, then by display name, case-insensitively in the current locale.
void sortLanguageGroups(QList<VoiceLanguageGroup>& groups, const QSet<QString>& userLanguageCodes);

// The language part of each identifier ("en-US" → "en"), else its first two characters.
QSet<QString> languageCodesFrom(const QStringList& identifiers);
// From the system's preferred languages, read once per process.
const QSet<QString>& userLanguageCodes();

class VoicePickerModel
{
public:
    struct Row
    {
        enum class Kind { header, featuredGrid, voice, systemVoicesSeparator, moreLanguages, noResults };
        Kind kind = Kind::voice;
        // Headers: the title as shown (upper-casing is the view's).
        QString title;
        // A voice row's voice.
        std::optional<AppVoice> voice;
        // The featured grid's voices.
        QList<AppVoice> voices;
        // The section a header or row belongs to: "featured", "all" or a language code.
        QString sectionID;
    };

    explicit VoicePickerModel(QSet<QString> userLanguages = userLanguageCodes());

    void setVoices(QList<AppVoice> voices) { m_voices = std::move(voices); }
    void setFeaturedVoices(QList<AppVoice> voices) { m_featured = std::move(voices); }
    const QList<AppVoice>& voices() const { return m_voices; }
    const QList<AppVoice>& featuredVoices() const { return m_featured; }

    // The caller's selection: read here, written on a choice.
    void setSelectedVoiceID(QString id) { m_selectedVoiceID = std::move(id); }
    const QString& selectedVoiceID() const { return m_selectedVoiceID; }
    void setSelectionWritten(std::function<void(const QString&)> written) { m_selectionWritten = std::move(written); }

    // Rows offer a preview only while this is set.
    void setOnPreview(std::function<void(const AppVoice&)> onPreview) { m_onPreview = std::move(onPreview); }
    bool offersPreview() const { return bool(m_onPreview); }
    void preview(const AppVoice& voice) const;

    bool isOpen() const { return m_isOpen; }
    // Every close empties the search and collapses the other languages.
    void setOpen(bool open);
    void toggleOpen() { setOpen(!m_isOpen); }

    const QString& searchText() const { return m_searchText; }
    void setSearchText(QString text) { m_searchText = std::move(text); }
    // Shown while the text is not empty, blanks included.
    bool showsClearButton() const { return !m_searchText.isEmpty(); }
    void clearSearch() { m_searchText.clear(); }

    bool showMoreLanguages() const { return m_showMoreLanguages; }
    void toggleMoreLanguages() { m_showMoreLanguages = !m_showMoreLanguages; }

    // Writes the voice's id and closes.
    void choose(const AppVoice& voice);
    bool isSelected(const AppVoice& voice) const { return voice.id == m_selectedVoiceID; }

    // Among `voices` only, not the featured ones.
    std::optional<AppVoice> selectedVoice() const;
    // The selected voice's name, else the localised "voicePicker.defaultVoice".
    QString triggerTitle() const;
    bool isSearching() const;
    QList<AppVoice> nonFeaturedVoices() const;
    QList<AppVoice> searchResults() const;
    bool hasLanguageCodes() const;
    QList<VoiceLanguageGroup> languageGroups() const;
    QList<VoiceLanguageGroup> preferredLanguageGroups() const;
    QList<VoiceLanguageGroup> otherLanguageGroups() const;

    // The list as the popover shows it now.
    QList<Row> rows() const;

private:
    void appendLanguageSection(QList<Row>& rows, const VoiceLanguageGroup& group) const;

    QSet<QString> m_userLanguages;
    QList<AppVoice> m_voices;
    QList<AppVoice> m_featured;
    QString m_selectedVoiceID;
    std::function<void(const QString&)> m_selectionWritten;
    std::function<void(const AppVoice&)> m_onPreview;
    bool m_isOpen = false;
    QString m_searchText;
    bool m_showMoreLanguages = false;
};

} // namespace AppUI

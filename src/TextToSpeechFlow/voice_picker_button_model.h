#pragma once
// The voice picker of the listening page: the chip's text, when the popover opens and closes,
// its search and the rows it lists (built only while it is open), and when the search field and
// the window's focus parking item get the keyboard focus. Requests from elsewhere in the
// application open it once each, also when the page is shown later. Main thread.

#include "TextToSpeechFlow/text_to_speech_settings_section_model.h"
#include "TextToSpeechFlow/voice_picker_sections.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QAbstractListModel>
#include <QVariantMap>

#include <optional>

namespace TextToSpeechFlow {

class VoicePickerButtonModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(bool isOpen READ isOpen WRITE setOpen NOTIFY isOpenChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool showsClearButton READ showsClearButton NOTIFY searchTextChanged)
    Q_PROPERTY(bool showsNoResults READ showsNoResults NOTIFY rowsChanged)
    // The chip: the selected voice's map (empty when none), its name or the default text, its detail.
    Q_PROPERTY(QVariantMap chipVoice READ chipVoice NOTIFY chipChanged)
    Q_PROPERTY(QString chipName READ chipName NOTIFY chipChanged)
    Q_PROPERTY(QString chipDetail READ chipDetail NOTIFY chipChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "voice" or "systemVoices" (the divider)
        SectionRole, // the header: "Featured", or "English (12)"
        VoiceIdRole,
        VoiceRole, // the voice's map
        NameRole,
        DetailTextRole,
        IsSelectedRole,
        IsCloudOnlyRole,
        HasPreviewRole,
        HasVerifiedBadgeRole,
        AccessibleTextRole,
    };

    struct Row
    {
        enum class Kind { voice, systemVoices };
        Kind kind = Kind::voice;
        QString section;
        std::optional<VoiceOption> voice;
        VoiceAvailability availability = VoiceAvailability::available;
    };

    // The delay of the second focus parking.
    static constexpr std::chrono::milliseconds focusParkingRepeat{50};

    VoicePickerButtonModel(std::shared_ptr<TextToSpeechMainPageViewModel> viewModel,
                           TextToSpeechSettingsSectionModel& section,
                           const VoiceLocaleServices& locale = VoiceLocaleServices::system(),
                           fdn::Clock* clock = nullptr, QObject* parent = nullptr);
    ~VoicePickerButtonModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    const QList<Row>& rows() const { return m_rows; }

    bool isOpen() const { return m_isOpen; }
    void setOpen(bool open);
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    bool showsClearButton() const { return !m_searchText.isEmpty(); }
    bool showsNoResults() const { return m_showsNoResults; }
    bool shouldClearWindowFocusAfterClose() const { return m_shouldClearWindowFocusAfterClose; }
    std::optional<VoiceOption> selectedVoice() const;
    QVariantMap chipVoice() const;
    QString chipName() const;
    QString chipDetail() const;

    Q_INVOKABLE void clickChip();
    // A row was clicked: cloud-only voices stay unselectable and keep the popover open.
    Q_INVOKABLE void selectVoice(const QString& id);
    Q_INVOKABLE void preview(const QString& id);
    // A click outside or Escape.
    Q_INVOKABLE void dismiss();
    // The picker came on screen.
    Q_INVOKABLE void shown();
    // An avatar came into view.
    Q_INVOKABLE void avatarVisible(const QString& id);
    // The row's accessibility label, as the rows show it.
    static QString accessibilityText(const VoiceOption& voice, VoiceAvailability availability);

Q_SIGNALS:
    void isOpenChanged();
    void searchTextChanged();
    void rowsChanged();
    void chipChanged();
    // Give the search field the keyboard focus / unfocus it.
    void searchFieldFocusRequested(bool focused);
    // Give the invisible parking item the window's keyboard focus.
    void focusParkingRequested();

private:
    void handleOpenRequest();
    void handleClose();
    void focusSearchField();
    void parkWindowFocus();
    void rebuild();

    const std::shared_ptr<TextToSpeechMainPageViewModel> m_viewModel;
    TextToSpeechSettingsState& m_state;
    TextToSpeechSettingsSectionModel& m_section;
    const VoiceLocaleServices& m_locale;
    fdn::Clock* const m_clock;
    bool m_isOpen = false;
    bool m_shouldClearWindowFocusAfterClose = false;
    QString m_searchText;
    bool m_showsNoResults = false;
    QList<Row> m_rows;
    fdn::TaskSlot m_focusTask;
    fdn::TaskSlot m_parkingTask;
};

} // namespace TextToSpeechFlow

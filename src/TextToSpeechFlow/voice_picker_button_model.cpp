#include "TextToSpeechFlow/voice_picker_button_model.h"

#include "TextToSpeechFlow/text_to_speech_flow_strings.h"

#include "Foundation/errors.h"
#include "Foundation/executor.h"

namespace TextToSpeechFlow {

VoicePickerButtonModel::VoicePickerButtonModel(std::shared_ptr<TextToSpeechMainPageViewModel> viewModel,
                                               TextToSpeechSettingsSectionModel& section,
                                               const VoiceLocaleServices& locale, fdn::Clock* clock, QObject* parent)
    : QAbstractListModel(parent)
    , m_viewModel(std::move(viewModel))
    , m_state(m_viewModel->settingsState())
    , m_section(section)
    , m_locale(locale)
    , m_clock(clock ? clock : &fdn::defaultClock())
{
    const auto listsChanged = [this] {
        Q_EMIT chipChanged();
        rebuild();
    };
    for (const auto signal :
         {&TextToSpeechSettingsState::featuredVoicesChanged, &TextToSpeechSettingsState::defaultVoicesChanged,
          &TextToSpeechSettingsState::freeVoicesChanged, &TextToSpeechSettingsState::selectedVoiceIdChanged,
          &TextToSpeechSettingsState::ttsEngineChanged})
        connect(&m_state, signal, this, listsChanged);
    connect(&m_state, &TextToSpeechSettingsState::voicePickerOpenRequestIDChanged, this,
            &VoicePickerButtonModel::handleOpenRequest);
}

VoicePickerButtonModel::~VoicePickerButtonModel() = default;

int VoicePickerButtonModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QHash<int, QByteArray> VoicePickerButtonModel::roleNames() const
{
    return {{KindRole, "kind"},
            {SectionRole, "section"},
            {VoiceIdRole, "voiceId"},
            {VoiceRole, "voice"},
            {NameRole, "name"},
            {DetailTextRole, "detailText"},
            {IsSelectedRole, "isSelected"},
            {IsCloudOnlyRole, "isCloudOnly"},
            {HasPreviewRole, "hasPreview"},
            {HasVerifiedBadgeRole, "hasVerifiedBadge"},
            {AccessibleTextRole, "accessibleText"}};
}

QVariant VoicePickerButtonModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    if (role == KindRole)
        return row.kind == Row::Kind::voice ? QStringLiteral("voice") : QStringLiteral("systemVoices");
    if (role == SectionRole)
        return row.section;
    if (!row.voice)
        return {};
    const VoiceOption& voice = *row.voice;
    const bool cloudOnly = row.availability == VoiceAvailability::cloudOnly;
    switch (role) {
    case VoiceIdRole:
        return voice.id;
    case VoiceRole:
        return voiceMap(voice);
    case NameRole:
        return voice.name;
    case DetailTextRole:
        return voice.detailText();
    case IsSelectedRole:
        return voice.id == m_state.selectedVoiceId();
    case IsCloudOnlyRole:
        return cloudOnly;
    case HasPreviewRole:
        return !cloudOnly && voice.previewURL.has_value();
    case HasVerifiedBadgeRole:
        return voice.hasVerifiedBadge;
    case AccessibleTextRole:
        return accessibilityText(voice, row.availability);
    default:
        return {};
    }
}

QString VoicePickerButtonModel::accessibilityText(const VoiceOption& voice, VoiceAvailability availability)
{
    QString text = voice.name;
    if (const QString detail = voice.detailText(); !detail.isEmpty())
        text += QStringLiteral(", ") + detail;
    if (availability == VoiceAvailability::cloudOnly)
        text += QStringLiteral(", ") + ttsString(QStringLiteral("tts.settings.voicePicker.cloudOnlyHelp"));
    return text;
}

std::optional<VoiceOption> VoicePickerButtonModel::selectedVoice() const
{
    for (const VoiceOption& voice :
         uniqueVoicesByID({m_state.featuredVoices(), m_state.defaultVoices(), m_state.freeVoices()})) {
        if (voice.id == m_state.selectedVoiceId())
            return voice;
    }
    return std::nullopt;
}

QVariantMap VoicePickerButtonModel::chipVoice() const
{
    const std::optional<VoiceOption> voice = selectedVoice();
    return voice ? voiceMap(*voice) : QVariantMap();
}

QString VoicePickerButtonModel::chipName() const
{
    const std::optional<VoiceOption> voice = selectedVoice();
    return voice ? voice->name : ttsString(QStringLiteral("tts.settings.voicePicker.defaultVoice"));
}

QString VoicePickerButtonModel::chipDetail() const
{
    const std::optional<VoiceOption> voice = selectedVoice();
    return voice ? voice->detailText() : QString();
}

void VoicePickerButtonModel::rebuild()
{
    // A closed popover lists nothing: the rows are made when it opens.
    QList<Row> rows;
    bool noResults = false;
    if (m_isOpen) {
        const TTSEngine engine = m_state.ttsEngine();
        const VoicePickerContent content = voicePickerContent(m_state.featuredVoices(), m_state.defaultVoices(),
                                                              m_state.freeVoices(), m_searchText, engine, m_locale);
        noResults = content.showsNoResults;
        const QString featured = ttsString(QStringLiteral("tts.settings.voicePicker.featured"));
        for (const VoiceOption& voice : content.featured)
            rows.append({Row::Kind::voice, featured, voice, voiceAvailability(voice, engine)});
        for (const VoiceLanguageSection& section : content.sections) {
            const QString header = section.title + QStringLiteral(" (") + QString::number(section.voices.size())
                + QStringLiteral(")");
            bool hasOthers = false;
            bool dividerPlaced = false;
            for (const VoiceOption& voice : section.voices) {
                if (voice.isSystemVoice && hasOthers && !dividerPlaced) {
                    rows.append({Row::Kind::systemVoices, header, std::nullopt, VoiceAvailability::available});
                    dividerPlaced = true;
                }
                hasOthers = hasOthers || !voice.isSystemVoice;
                rows.append({Row::Kind::voice, header, voice, voiceAvailability(voice, engine)});
            }
        }
    }
    beginResetModel();
    m_rows = std::move(rows);
    m_showsNoResults = noResults;
    endResetModel();
    Q_EMIT rowsChanged();
}

void VoicePickerButtonModel::setOpen(bool open)
{
    if (m_isOpen == open)
        return;
    m_isOpen = open;
    rebuild();
    Q_EMIT isOpenChanged();
    if (m_isOpen) {
        m_section.voicePickerOpened();
        focusSearchField();
    } else {
        handleClose();
    }
}

void VoicePickerButtonModel::setSearchText(const QString& text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    rebuild();
}

void VoicePickerButtonModel::clickChip()
{
    if (m_isOpen)
        m_shouldClearWindowFocusAfterClose = true;
    setOpen(!m_isOpen);
}

void VoicePickerButtonModel::selectVoice(const QString& id)
{
    for (const Row& row : std::as_const(m_rows)) {
        if (!row.voice || row.voice->id != id)
            continue;
        if (row.availability == VoiceAvailability::cloudOnly)
            return;
        m_section.selectVoice(id);
        m_shouldClearWindowFocusAfterClose = true;
        setOpen(false);
        return;
    }
}

void VoicePickerButtonModel::preview(const QString& id)
{
    for (const Row& row : std::as_const(m_rows)) {
        if (row.voice && row.voice->id == id && row.availability == VoiceAvailability::available
            && row.voice->previewURL) {
            m_section.previewVoice(id);
            return;
        }
    }
}

void VoicePickerButtonModel::dismiss()
{
    setOpen(false);
}

void VoicePickerButtonModel::shown()
{
    handleOpenRequest();
}

void VoicePickerButtonModel::avatarVisible(const QString& id)
{
    const auto& handler = m_state.voiceAvatarLoadHandler();
    if (!handler)
        return;
    for (const VoiceOption& voice :
         uniqueVoicesByID({m_state.featuredVoices(), m_state.defaultVoices(), m_state.freeVoices()})) {
        if (voice.id == id) {
            handler(voice);
            return;
        }
    }
}

void VoicePickerButtonModel::handleOpenRequest()
{
    const int request = m_state.voicePickerOpenRequestID();
    if (request <= 0 || m_state.voicePickerHandledOpenRequestID() >= request)
        return;
    m_section.openRequestHandled(request);
    m_shouldClearWindowFocusAfterClose = false;
    if (!m_isOpen)
        setOpen(true);
    else
        focusSearchField();
}

void VoicePickerButtonModel::handleClose()
{
    if (!m_searchText.isEmpty()) {
        m_searchText.clear();
        Q_EMIT searchTextChanged();
        rebuild();
    }
    Q_EMIT searchFieldFocusRequested(false);
    if (m_shouldClearWindowFocusAfterClose) {
        m_shouldClearWindowFocusAfterClose = false;
        parkWindowFocus();
    }
}

void VoicePickerButtonModel::focusSearchField()
{
    QPointer<VoicePickerButtonModel> self(this);
    m_focusTask.replace(fdn::mainExecutor(), [self]() -> QCoro::Task<void> {
        co_await fdn::yieldTo(fdn::mainExecutor());
        if (self && self->m_isOpen)
            Q_EMIT self->searchFieldFocusRequested(true);
    });
}

void VoicePickerButtonModel::parkWindowFocus()
{
    QPointer<VoicePickerButtonModel> self(this);
    m_parkingTask.replace(fdn::mainExecutor(), [self, clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
        co_await fdn::yieldTo(fdn::mainExecutor());
        if (!self || self->m_isOpen)
            co_return;
        Q_EMIT self->focusParkingRequested();
        try {
            co_await clock->sleep(focusParkingRepeat, token);
        } catch (const fdn::CancellationError&) {
            co_return;
        }
        if (self && !self->m_isOpen)
            Q_EMIT self->focusParkingRequested();
    });
}

} // namespace TextToSpeechFlow

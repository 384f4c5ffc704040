#include "AppUI/voice_picker_view_model.h"

namespace AppUI {

namespace {

QString kindName(VoicePickerModel::Row::Kind kind)
{
    using K = VoicePickerModel::Row::Kind;
    switch (kind) {
    case K::header:
        return QStringLiteral("header");
    case K::featuredGrid:
        return QStringLiteral("featuredGrid");
    case K::voice:
        return QStringLiteral("voice");
    case K::systemVoicesSeparator:
        return QStringLiteral("systemVoicesSeparator");
    case K::moreLanguages:
        return QStringLiteral("moreLanguages");
    case K::noResults:
        return QStringLiteral("noResults");
    }
    return {};
}

} // namespace

VoicePickerViewModel::VoicePickerViewModel(QObject* parent) : QObject(parent)
{
    m_model.setSelectionWritten([this](const QString& id) { Q_EMIT selectedVoiceIDWritten(id); });
}

VoicePickerViewModel::VoicePickerViewModel(QSet<QString> userLanguages, QObject* parent)
    : QObject(parent)
    , m_model(std::move(userLanguages))
{
    m_model.setSelectionWritten([this](const QString& id) { Q_EMIT selectedVoiceIDWritten(id); });
}

void VoicePickerViewModel::setVoices(QList<AppVoice> voices)
{
    m_model.setVoices(std::move(voices));
    Q_EMIT changed();
}

void VoicePickerViewModel::setFeaturedVoices(QList<AppVoice> voices)
{
    m_model.setFeaturedVoices(std::move(voices));
    Q_EMIT changed();
}

void VoicePickerViewModel::setSelectedVoiceID(QString id)
{
    m_model.setSelectedVoiceID(std::move(id));
    Q_EMIT changed();
}

void VoicePickerViewModel::setOnPreview(std::function<void(const AppVoice&)> onPreview)
{
    m_model.setOnPreview(std::move(onPreview));
    Q_EMIT changed();
}

QVariantMap VoicePickerViewModel::selectedVoice() const
{
    const auto voice = m_model.selectedVoice();
    return voice ? voiceMap(*voice) : QVariantMap();
}

void VoicePickerViewModel::setOpen(bool open)
{
    if (open == m_model.isOpen())
        return;
    m_model.setOpen(open);
    Q_EMIT changed();
}

void VoicePickerViewModel::setSearchText(const QString& text)
{
    if (text == m_model.searchText())
        return;
    m_model.setSearchText(text);
    Q_EMIT changed();
}

void VoicePickerViewModel::toggleOpen()
{
    setOpen(!m_model.isOpen());
}

void VoicePickerViewModel::clearSearch()
{
    setSearchText(QString());
}

void VoicePickerViewModel::toggleMoreLanguages()
{
    m_model.toggleMoreLanguages();
    Q_EMIT changed();
}

std::optional<AppVoice> VoicePickerViewModel::voiceWithID(const QString& id) const
{
    for (const QList<AppVoice>* list : {&m_model.voices(), &m_model.featuredVoices()}) {
        for (const AppVoice& voice : *list) {
            if (voice.id == id)
                return voice;
        }
    }
    return std::nullopt;
}

void VoicePickerViewModel::choose(const QString& voiceID)
{
    const auto voice = voiceWithID(voiceID);
    if (!voice)
        return;
    m_model.choose(*voice);
    Q_EMIT changed();
}

void VoicePickerViewModel::preview(const QString& voiceID)
{
    if (const auto voice = voiceWithID(voiceID))
        m_model.preview(*voice);
}

QVariantMap VoicePickerViewModel::voiceMap(const AppVoice& voice) const
{
    return {{QStringLiteral("id"), voice.id},
            {QStringLiteral("name"), voice.name},
            {QStringLiteral("subtitle"), voice.subtitle},
            {QStringLiteral("avatarURL"), voice.avatarURL ? QVariant(*voice.avatarURL) : QVariant()},
            {QStringLiteral("isVerified"), voice.isVerified},
            {QStringLiteral("isPremium"), voice.isPremium},
            {QStringLiteral("languageCode"), voice.languageCode},
            {QStringLiteral("languageDisplayName"), voice.languageDisplayName},
            {QStringLiteral("isSystemVoice"), voice.isSystemVoice},
            {QStringLiteral("isSelected"), m_model.isSelected(voice)}};
}

QVariantList VoicePickerViewModel::rows() const
{
    QVariantList rows;
    for (const VoicePickerModel::Row& row : m_model.rows()) {
        QVariantMap map{{QStringLiteral("kind"), kindName(row.kind)},
                        {QStringLiteral("title"), row.title},
                        {QStringLiteral("sectionID"), row.sectionID}};
        if (row.voice)
            map.insert(QStringLiteral("voice"), voiceMap(*row.voice));
        if (!row.voices.isEmpty()) {
            QVariantList voices;
            for (const AppVoice& voice : row.voices)
                voices.append(voiceMap(voice));
            map.insert(QStringLiteral("voices"), voices);
        }
        rows.append(map);
    }
    return rows;
}

} // namespace AppUI

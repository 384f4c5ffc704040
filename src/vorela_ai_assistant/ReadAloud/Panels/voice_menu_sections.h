#pragma once
// The short voice menu the mini player offers (and the status menu will): the voice in use, the
// featured voices, then the voices of the in-use voice's language (for English, of its accent),
// cut to what fits the screen. Pure; main thread.

#include "ReadAloud/Panels/mini_player_view_model.h"

#include "VMSCore/locale.h"
#include "VoiceKit/voice_observable.h"

#include <QSet>
#include <QStringList>

#include <optional>
#include <vector>

namespace vorela::readaloud {

// `offlineVoiceIds`, when given, lets only those voices through; `maxMenuHeight` in points.
// Region and language names are taken in `displayLocale`.
std::vector<MenuBarVoiceMenuSection> makeVoiceMenuSections(
    const voicekit::VoiceList& featuredVoices, const voicekit::VoiceList& defaultVoices,
    const voicekit::VoiceList& freeVoices, const QString& selectedVoiceId,
    const std::optional<QSet<QString>>& offlineVoiceIds, const QSet<QString>& preferredLanguageCodes,
    std::optional<double> maxMenuHeight, const vms::Locale& displayLocale);

// The language codes of a preferred-language list ("en-US", "pt_BR" -> "en", "pt").
QSet<QString> preferredLanguageCodes(const QStringList& languages);

} // namespace vorela::readaloud

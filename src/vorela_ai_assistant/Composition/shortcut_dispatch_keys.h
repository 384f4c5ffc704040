#pragma once
// The service container's entries of the shortcut dispatch that need the user's settings or the
// disk: the shared shortcut log file and the one mediator.

#include "Shortcuts/shortcut_log_file_writer.h"
#include "Shortcuts/shortcuts_mediator.h"

#include "Settings/shortcut_settings_providers.h"

#include "Foundation/container.h"

#include <memory>
#include <vector>

namespace vorela {

inline const fdn::Key<ShortcutLogFileWriter> shortcutLogWriterKey{
    QStringLiteral("shortcutLogWriter"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    [](fdn::ServiceContainer&) { return ShortcutLogFileWriter::makeDefault(); }};

// The dictation then the playback shortcut settings provider, in that order.
inline const fdn::Key<ShortcutsMediator> shortcutsMediatorKey{
    QStringLiteral("shortcutsMediator"), fdn::Lifetime::shared, fdn::ThreadRule::main, [](fdn::ServiceContainer& c) {
        std::vector<std::shared_ptr<ShortcutRegistrant>> registrants{c.resolve(dictationShortcutSettingsProviderKey),
                                                                     c.resolve(playbackShortcutSettingsProviderKey)};
        return std::make_shared<ShortcutsMediator>(std::move(registrants));
    }};

} // namespace vorela

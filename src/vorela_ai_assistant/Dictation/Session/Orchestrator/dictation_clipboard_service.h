#pragma once
// Copies a transcript to the desktop clipboard as plain text, when the user's auto-copy switch
// is on or a caller forces it. Not marked concealed: the user asked for the copy. Main thread.

#include "Dictation/Contracts/Session/orchestrator_services.h"
#include "Foundation/log.h"
#include "Platform/Clipboard/clipboard.h"

#include <memory>
#include <optional>

namespace vorela {

class DictationClipboardService final : public DictationClipboardHandling
{
public:
    explicit DictationClipboardService(std::shared_ptr<Platform::Clipboard::Clipboard> clipboard,
                                       std::optional<fdn::Logger> logger = std::nullopt);

    // False, and the clipboard untouched, when disabled or the text is only white space. The
    // text goes as it is, blanks and all; the write itself finishes in a task of its own.
    bool copyIfEnabled(const QString& text, bool enabled) override;
    // The write awaited, then the clipboard read back; a copy that did not take is logged.
    QCoro::Task<bool> copyIfEnabledAndHeld(QString text, bool enabled) override;

private:
    const std::shared_ptr<Platform::Clipboard::Clipboard> m_clipboard;
    const fdn::Logger m_logger;
};

} // namespace vorela

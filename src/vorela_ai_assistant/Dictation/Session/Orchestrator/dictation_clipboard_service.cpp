#include "Dictation/Session/Orchestrator/dictation_clipboard_service.h"

#include "Foundation/task.h"

namespace vorela {

namespace {

// Every plain-text target, nothing else.
Platform::Clipboard::ClipboardItem plainTextItem(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    Platform::Clipboard::ClipboardItem item;
    for (const QByteArray& target : Platform::Clipboard::textTargets())
        item.push_back(Platform::Clipboard::ClipboardFlavor{target, bytes, {}, 8});
    return item;
}

QString copiedLine(qsizetype characters)
{
    return QStringLiteral("Copied transcription to clipboard (") + QString::number(characters)
        + QStringLiteral(" characters)");
}

} // namespace

DictationClipboardService::DictationClipboardService(std::shared_ptr<Platform::Clipboard::Clipboard> clipboard,
                                                     std::optional<fdn::Logger> logger)
    : m_clipboard(std::move(clipboard))
    , m_logger(logger.value_or(fdn::Logger(QStringLiteral("com.vorela.ai-assistant.DictationClipboard"))))
{
}

bool DictationClipboardService::copyIfEnabled(const QString& text, bool enabled)
{
    if (!enabled || text.trimmed().isEmpty())
        return false;
    // One write replaces the whole item: what was there before goes with it.
    fdn::spawn(fdn::mainExecutor(),
               [clipboard = m_clipboard, item = plainTextItem(text)]() mutable -> QCoro::Task<void> {
                   [[maybe_unused]] const qint64 count = co_await clipboard->write(std::move(item));
               });
    if (m_logger.isEnabled(fdn::LogLevel::debug))
        m_logger.debug(copiedLine(text.size()));
    return true;
}

QCoro::Task<bool> DictationClipboardService::copyIfEnabledAndHeld(QString text, bool enabled)
{
    if (!enabled || text.trimmed().isEmpty())
        co_return false;
    const std::shared_ptr<Platform::Clipboard::Clipboard> clipboard = m_clipboard;
    [[maybe_unused]] const qint64 count = co_await clipboard->write(plainTextItem(text));
    const bool held = co_await clipboard->holdsText(text.toUtf8());
    if (held) {
        if (m_logger.isEnabled(fdn::LogLevel::debug))
            m_logger.debug(copiedLine(text.size()));
    } else {
        m_logger.warning(QStringLiteral("The transcription's copy did not take: the clipboard does not hold it"));
    }
    co_return held;
}

} // namespace vorela

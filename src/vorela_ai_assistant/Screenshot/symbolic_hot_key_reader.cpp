#include "Screenshot/symbolic_hot_key_reader.h"

#include "LoggingSupport/logging_bootstrap.h"

#include "Foundation/serial_queue.h"

namespace vorela::screenshot {

namespace {

using Status = Platform::ScreenshotShortcut::BindingReading::Status;

fdn::SerialQueue& readerQueue()
{
    // Never destroyed: its thread must outlive the application object.
    static auto* queue = new fdn::SerialQueue(QStringLiteral("com.vorela.ai-assistant.symbolic-hot-keys"));
    return *queue;
}

} // namespace

SymbolicHotKeyReader::SymbolicHotKeyReader(std::function<Platform::ScreenshotShortcut::BindingReading()> readBinding,
                                           fdn::SerialQueue* queue)
    : m_logger(LoggingSupport::LogLabel::qualified(QStringLiteral("SymbolicHotKeyReader")))
    , m_readBinding(readBinding ? std::move(readBinding) : &Platform::ScreenshotShortcut::readCurrentBinding)
    , m_queue(queue ? queue : &readerQueue())
{
}

QCoro::Task<std::optional<SymbolicHotKey>> SymbolicHotKeyReader::readHotKey(int id)
{
    auto read = [this, id] { return readHotKeyNow(id); };
    auto result = co_await m_queue->run(std::move(read));
    co_return result;
}

std::optional<SymbolicHotKey> SymbolicHotKeyReader::readHotKeyNow(int id) const
{
    const QString idText = QString::number(id);
    // Only the area-screenshot-to-clipboard shortcut has a desktop counterpart.
    const auto reading = id == areaScreenshotToClipboard
        ? m_readBinding()
        : Platform::ScreenshotShortcut::BindingReading{Status::noEntry, false, {}, {}};
    switch (reading.status) {
    case Status::unreadable:
        m_logger.debug("Could not read the desktop's screenshot shortcuts");
        return std::nullopt;
    case Status::noEntry:
        m_logger.debug(QStringLiteral("Hotkey ID ") + idText + QStringLiteral(" not found in the desktop's shortcuts"));
        return std::nullopt;
    case Status::invalidEntry:
        m_logger.debug(QStringLiteral("Hotkey ID ") + idText + QStringLiteral(" has invalid parameters"));
        return std::nullopt;
    case Status::found:
        break;
    }
    return SymbolicHotKey{reading.enabled, reading.binding.keysym, reading.binding.modifiers};
}

} // namespace vorela::screenshot

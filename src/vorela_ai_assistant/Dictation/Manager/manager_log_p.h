#pragma once
// The manager's shared helpers: its process log, the text forms of its log metadata, the
// streams taken once.

#include "Dictation/Manager/processed_stt_session_manager.h"

#include "Foundation/log.h"
#include "Foundation/stream.h"

#include <QString>
#include <QUuid>

#include <exception>
#include <optional>

namespace vorela::manager_detail {

// "com.vorela.ai-assistant.ProcessedSTTSessionManager", made once. Counts and states only: a
// transcript never goes here.
const fdn::Logger& processLog();

// Upper-case canonical text.
QString uuidText(const QUuid& id);
inline QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
// The error's own description; "unknown error" for one that is not a std::exception.
QString describe(const std::exception_ptr& error);
// The name of the error's dynamic type.
QString typeName(const std::exception_ptr& error);
QString wholeNumber(double value);
// "%.2fs" and "%.1fs".
QString seconds2(double value);
QString seconds1(double value);
// The shortest decimal text that reads back as the same number.
QString shortest(double value);
// The non-empty pieces of `text` split at U+0020 only.
qsizetype wordCount(const QString& text);

// The stream the first time, then one that has ended.
template<typename T>
fdn::AsyncStream<T> takeOnce(std::optional<fdn::AsyncStream<T>>& slot)
{
    if (slot) {
        fdn::AsyncStream<T> stream = std::move(*slot);
        slot.reset();
        return stream;
    }
    auto ended = fdn::makeStream<T>();
    ended.continuation.finish();
    return std::move(ended.stream);
}

} // namespace vorela::manager_detail

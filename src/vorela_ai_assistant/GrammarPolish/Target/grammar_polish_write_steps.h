#pragma once
// The small steps every write tier takes: a flag for the log, a pause in a poll, the line an
// offset of a value lies on. Main thread.

#include "GrammarPolish/Target/grammar_polish_target_access.h"

#include <QString>

#include <chrono>

namespace vorela::grammar_polish::GrammarPolishWriteSteps {

inline constexpr QChar lineBreak = u'\n';

// The line of `text` that `offset` lies on, counted from 0.
inline qsizetype lineOf(const QString& text, qsizetype offset)
{
    return QStringView(text).left(offset).count(lineBreak);
}

inline QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A failed or cancelled sleep never ends a poll early: the deadline alone does.
inline QCoro::Task<void> pause(GrammarPolishTargetServices& services, std::chrono::milliseconds interval)
{
    try {
        co_await services.clock->sleep(interval);
    } catch (...) {
    }
}

} // namespace vorela::grammar_polish::GrammarPolishWriteSteps

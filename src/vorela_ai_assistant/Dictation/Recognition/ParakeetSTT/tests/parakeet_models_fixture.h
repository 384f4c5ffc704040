#pragma once
// The tiny Parakeet model folders of make_parakeet_models.py, written once per test program, and
// the samples that spell tokens through them.

#include "Dictation/Recognition/SpeechToText/stt_values.h"
#include "Foundation/testing/run.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace vorela::parakeet_testing {

// Token ids of the tiny models' vocabulary.
enum Token { unk = 0, hel = 1, lo = 2, wor = 3, ld = 4, a = 5, gain = 6, bang = 7, blank = 8 };

// The folder holding every variant ("good", "nan_output", ...).
inline QString modelsRoot()
{
    static QTemporaryDir* dir = [] {
        auto* made = new QTemporaryDir;
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(PARAKEET_TESTS_DIR "/make_parakeet_models.py"), made->path()});
        const bool finished = python.waitForFinished(60000);
        EXPECT_TRUE(finished && python.exitCode() == 0) << python.readAllStandardError().toStdString();
        return made;
    }();
    return dir->path();
}

inline QString models(const char* variant)
{
    return modelsRoot() + QLatin1Char('/') + QLatin1String(variant);
}

// One encoder frame: emit `token` as the k-th token (1-based), else move `skip` frames on.
inline int frameValue(int token, int k, int skip)
{
    return token * 256 + k * 4 + skip;
}

inline float frame(int token, int k, int skip)
{
    return static_cast<float>(frameValue(token, k, skip)) / 32768.0f;
}

// The probability the tiny joint gives an emitted token.
inline float emitProbability(int token)
{
    return 0.5f + static_cast<float>(token) / 256.0f;
}

// The STTError the task ends with; a test failure when it ends otherwise.
inline STTError failureOf(QCoro::Task<void> task)
{
    try {
        fdn::testing::runTask(std::move(task));
    } catch (const STTError& e) {
        return e;
    }
    ADD_FAILURE() << "no STTError";
    return STTError::timeout();
}

inline STTError failureOf(QCoro::Task<QString> task)
{
    auto wrapped = [](QCoro::Task<QString> t) -> QCoro::Task<void> { co_await std::move(t); };
    return failureOf(wrapped(std::move(task)));
}

} // namespace vorela::parakeet_testing

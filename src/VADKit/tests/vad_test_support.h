// The detector tests' stand-in models (made once per program by make_vad_models.py) and frames.
#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace VADKit::testing {

class VADModelsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (s_dir)
            return;
        s_dir = new QTemporaryDir;
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(VADKIT_TESTS_DIR "/make_vad_models.py"), s_dir->path()});
        ASSERT_TRUE(python.waitForFinished(60000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    }
    static QString model(const char* name)
    {
        return s_dir->path() + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".onnx");
    }

private:
    // Kept for the program's life: every suite of the program uses the same models.
    static inline QTemporaryDir* s_dir = nullptr;
};

// One frame whose every sample is `value` (the "last_sample" model answers it as the probability).
inline std::vector<float> frameOf(float value, size_t size = 512)
{
    return std::vector<float>(size, value);
}

} // namespace VADKit::testing

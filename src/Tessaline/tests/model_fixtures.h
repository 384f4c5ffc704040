// The small models of the model tests, built once per test program by make_test_models.py.
#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Tessaline::testing {

class TestModels : public ::testing::Environment
{
public:
    static QString path(const char* name) { return s_dir->path() + QLatin1Char('/') + QLatin1String(name); }

    void SetUp() override
    {
        s_dir = new QTemporaryDir;
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(TESSALINE_TESTS_DIR "/make_test_models.py"), s_dir->path()});
        ASSERT_TRUE(python.waitForFinished(120000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    }
    void TearDown() override
    {
        delete s_dir;
        s_dir = nullptr;
    }

private:
    static inline QTemporaryDir* s_dir = nullptr;
};

} // namespace Tessaline::testing

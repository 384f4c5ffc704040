// Shared set-up of the framework's tests: a captured log, a private models folder and the
// framework's resources.
#pragma once

#include "Platform/SystemLog/fake_system_log.h"
#include "Tessaline/framework_log.h"
#include "Tessaline/model_source.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace Tessaline::testing {

class FrameworkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        setLogSinkForTesting(m_log);
        setApplicationSupportFolderForTesting(m_home.path());
        ResourceBundle::setPathForTesting(QStringLiteral(TESSALINE_RESOURCES_DIR));
    }
    void TearDown() override
    {
        setLogSinkForTesting(nullptr);
        setApplicationSupportFolderForTesting({});
        ResourceBundle::setPathForTesting({});
    }

    // Lines at `type` whose text contains `part`.
    int linesContaining(SystemLog::LogType type, const QString& part) const
    {
        int count = 0;
        for (const auto& entry : m_log->entries()) {
            if (entry.type == type && entry.text.contains(part))
                ++count;
        }
        return count;
    }
    // Every line's text, one a line.
    QString everyLine() const
    {
        QStringList lines;
        for (const auto& entry : m_log->entries())
            lines << entry.text;
        return lines.join(QLatin1Char('\n'));
    }
    bool logged(SystemLog::LogType type, const QString& text) const
    {
        for (const auto& entry : m_log->entries()) {
            if (entry.type == type && entry.text == text)
                return true;
        }
        return false;
    }

    // Puts a file (or a folder when `folder`) at the source's place in the models folder.
    static void store(const MLModelSource& source, const QByteArray& bytes = "model", bool folder = false)
    {
        QDir().mkpath(modelsFolder());
        if (folder) {
            QDir().mkpath(source.localFilePath());
            return;
        }
        QFile file(source.localFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir m_home;
    std::shared_ptr<SystemLog::FakeSystemLog> m_log = std::make_shared<SystemLog::FakeSystemLog>();
};

} // namespace Tessaline::testing

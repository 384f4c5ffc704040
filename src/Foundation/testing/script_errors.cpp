#include "Foundation/testing/script_errors.h"

#include <QRegularExpression>
#include <QString>
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

namespace fdn::testing {

namespace {

QtMessageHandler previousHandler = nullptr;

void failOnScriptErrors(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // "qrc:/…/Card.qml:93: TypeError: …", as the QML engine words its uncaught errors.
    static const QRegularExpression scriptError(
        QStringLiteral("^(qrc|file):/\\S+:\\d+: (TypeError|ReferenceError|SyntaxError|RangeError|URIError|Error): "));
    if (type == QtWarningMsg && ::testing::UnitTest::GetInstance()->current_test_info()
        && scriptError.match(message).hasMatch())
        ADD_FAILURE() << "QML script error: " << message.toStdString();
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// Only while the tests run: nothing of it is left for the exit's destructors to meet.
class ScriptErrorWatch final : public ::testing::EmptyTestEventListener
{
    void OnTestProgramStart(const ::testing::UnitTest&) override
    {
        previousHandler = qInstallMessageHandler(failOnScriptErrors);
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { qInstallMessageHandler(previousHandler); }
};

} // namespace

void failTestsOnScriptErrors()
{
    static bool installed = false;
    if (std::exchange(installed, true))
        return;
    // The listeners' list owns it.
    ::testing::UnitTest::GetInstance()->listeners().Append(new ScriptErrorWatch);
}

} // namespace fdn::testing

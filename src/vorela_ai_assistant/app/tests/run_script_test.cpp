// scripts/run, with stand-ins for the set-up, CMake and the program: it says what it does and the
// build's own progress reaches the person, a first build's as well as a later one's.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

bool writeScript(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(RunScript, SaysWhatItDoesAndShowsTheBuildsProgress)
{
    QTemporaryDir clone;
    ASSERT_TRUE(clone.isValid());
    ASSERT_TRUE(QDir().mkpath(clone.filePath(QStringLiteral("scripts"))));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(VORELA_SOURCE_DIR "/scripts/run"), clone.filePath(QStringLiteral("scripts/run"))));
    ASSERT_TRUE(writeScript(clone.filePath(QStringLiteral("scripts/bootstrap")), "#!/bin/sh\necho 'bootstrap: ok'\n"));
    // CMake as the build runs it: configuring makes the build folder, building prints Ninja's
    // steps and leaves the program.
    ASSERT_TRUE(writeScript(clone.filePath(QStringLiteral("tools/cmake")), R"(#!/bin/sh
if [ "$1" = "--preset" ]; then
  mkdir -p build/release && touch build/release/build.ninja
  echo '-- Configuring done'
  exit 0
fi
echo '[1/2] Building CXX object main.cpp.o'
echo '[2/2] Linking CXX executable vorela'
mkdir -p build/release/src/vorela_ai_assistant/app
printf '#!/bin/sh\necho "vorela ran: $*"\n' > build/release/src/vorela_ai_assistant/app/vorela
chmod +x build/release/src/vorela_ai_assistant/app/vorela
)"));

    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       clone.filePath(QStringLiteral("tools")) + QLatin1Char(':')
                           + environment.value(QStringLiteral("PATH")));
    const auto runOnce = [&] {
        QProcess script;
        script.setProcessEnvironment(environment);
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(clone.filePath(QStringLiteral("scripts/run")), {QStringLiteral("--version")});
        EXPECT_TRUE(script.waitForFinished(20000));
        EXPECT_EQ(script.exitCode(), 0);
        return QString::fromUtf8(script.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };

    struct Case
    {
        const char* name;
        QStringList expectedInOrder;
    };
    const std::vector<Case> cases{
        {"first run",
         {QStringLiteral("run: checking the system packages and third-party libraries (scripts/bootstrap)…"),
          QStringLiteral("bootstrap: ok"), QStringLiteral("run: configuring (release preset, first time)…"),
          QStringLiteral("-- Configuring done"),
          QStringLiteral("run: building vorela (a first build takes several minutes)…"),
          QStringLiteral("[1/2] Building CXX object main.cpp.o"), QStringLiteral("[2/2] Linking CXX executable vorela"),
          QStringLiteral("run: starting vorela (Ctrl-C quits it)"), QStringLiteral("vorela ran: --version")}},
        {"later run",
         {QStringLiteral("run: configuring (release preset)…"), QStringLiteral("run: building vorela…"),
          QStringLiteral("[1/2] Building CXX object main.cpp.o"), QStringLiteral("vorela ran: --version")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList output = runOnce();
        qsizetype at = 0;
        for (const QString& line : c.expectedInOrder) {
            const qsizetype found = output.indexOf(line, at);
            EXPECT_GE(found, at) << line.toStdString() << " in:\n" << output.join(u'\n').toStdString();
            at = std::max(at, found + 1);
        }
    }
}

} // namespace

#include "window_manager_session.h"

#include "Foundation/testing/desktop.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using appui_testing::run;

// A program of ours, with its lines as they come.
struct Program
{
    QProcess process;
    QString pending;
    QStringList lines;

    void start(const QStringList& arguments)
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(FOCUS_CHANGED_HOST_PROGRAM), arguments);
    }
    void read()
    {
        process.waitForReadyRead(10);
        pending += QString::fromUtf8(process.readAllStandardOutput());
        while (pending.contains(QLatin1Char('\n'))) {
            const qsizetype end = pending.indexOf(QLatin1Char('\n'));
            lines.append(pending.left(end));
            pending.remove(0, end + 1);
        }
    }
    // The window ids of its "ready" line.
    QStringList waitForReady()
    {
        QStringList ready;
        fdn::testing::eventually([&] {
            read();
            for (const QString& line : std::as_const(lines)) {
                if (line.startsWith(QStringLiteral("ready ")))
                    ready = line.split(QLatin1Char(' ')).mid(1);
            }
            return !ready.isEmpty();
        });
        lines.clear();
        return ready;
    }
    // The reports once `count` of them have come and a moment has passed without more.
    std::vector<bool> reports(std::size_t count)
    {
        std::vector<bool> result;
        auto collect = [&] {
            read();
            result.clear();
            for (const QString& line : std::as_const(lines))
                result.push_back(line == QStringLiteral("focus 1"));
            return result.size() >= count;
        };
        fdn::testing::eventually(collect);
        std::this_thread::sleep_for(300ms);
        collect();
        lines.clear();
        return result;
    }
    void stop() { fdn::testing::stopProcess(process); }
};

// Under a window manager (openbox), focus moved with xdotool between our windows and another
// application's.
class FocusChangedDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override { appui_testing::startWindowManager(windowManager); }
    void TearDown() override
    {
        other.stop();
        host.stop();
        windowManager.stop();
    }

    static void activate(const QString& window)
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    }

    fdn::testing::WindowManager windowManager;
    Program host;
    Program other;
};

TEST_F(FocusChangedDesktopTest, WindowAndApplicationSwitchesAreReportedInOrder)
{
    host.start({});
    const QStringList windows = host.waitForReady();
    ASSERT_EQ(windows.size(), 2);
    other.start({QStringLiteral("other")});
    const QStringList otherWindows = other.waitForReady();
    ASSERT_EQ(otherWindows.size(), 1);
    // The other application may have taken the focus on showing: start from the first window.
    activate(windows[0]);
    host.reports(0);

    // To our other window: the first stops being the focus window, the second becomes it.
    activate(windows[1]);
    EXPECT_EQ(host.reports(2), std::vector<bool>({false, true}));
    // To another application: our application and our window lose the focus.
    activate(otherWindows[0]);
    EXPECT_EQ(host.reports(2), std::vector<bool>({false, false}));
    // And back.
    activate(windows[0]);
    EXPECT_EQ(host.reports(2), std::vector<bool>({true, true}));
}

} // namespace

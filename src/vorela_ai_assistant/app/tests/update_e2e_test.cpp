// The real program updating itself as a user-owned installation does: this build installed into
// <prefix>/versions/1 of a temporary prefix, a loopback feed (this build's own feed URL, signed
// with the key of this build tree) offering build 2, made of the same files with its own build
// number and a mark; the tray's update row and the settings page follow the feed; the tray's
// "Restart to Install" quits, switches `current` to the new build and starts it, and a plain quit
// switches it for the next start. This build's own signed archive offered as a newer build is refused.

#include "accessible_vorela.h"

#include "Foundation/bundle.h"
#include "OnlineServiceStandIns/update_feed_fake.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using Platform::Accessibility::testing::AccessibleNodes;
using Platform::Accessibility::testing::describe;
using vorela::statusbar::testing::findLabel;
using vorela::statusbar::testing::LayoutItem;
using vorela::statusbar::testing::SniHostProbe;

namespace {

const QString newBuild = QStringLiteral("2");
const QString newVersion = QStringLiteral("9.9.9");
const QByteArray newBuildMark = "share/vorela/update-test-build";
const QByteArray buildNumberFile = "share/vorela/build.txt";

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Everything under `folder` as a zip (entries stored, links kept as links), `extra` files in place
// of those of the same name or beside them.
bool zipFolder(const QString& folder, const QString& archivePath, const QList<std::pair<QByteArray, QByteArray>>& extra)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    std::vector<QByteArray> buffers; // alive until zip_close reads them
    const auto add = [&](const QByteArray& name, zip_source_t* source, mode_t mode) {
        const zip_int64_t index = source ? zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_RAW) : -1;
        if (index < 0) {
            zip_source_free(source);
            return false;
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(mode) << 16);
        return true;
    };
    bool ok = true;
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (ok && it.hasNext()) {
        const QString path = it.next();
        const QByteArray name = QFile::encodeName(QDir(folder).relativeFilePath(path));
        if (std::any_of(extra.begin(), extra.end(), [&](const auto& file) { return file.first == name; }))
            continue;
        struct stat status = {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            return zip_discard(archive), false;
        if (S_ISLNK(status.st_mode)) {
            char target[4096];
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            if (length <= 0)
                return zip_discard(archive), false;
            buffers.push_back(QByteArray(target, length));
            ok = add(name,
                     zip_source_buffer(archive, buffers.back().constData(), zip_uint64_t(buffers.back().size()), 0),
                     S_IFLNK | 0777);
        } else {
            ok = add(name, zip_source_file(archive, QFile::encodeName(path).constData(), 0, -1), status.st_mode);
        }
    }
    for (const auto& [name, content] : extra) {
        buffers.push_back(content);
        ok = ok
            && add(name, zip_source_buffer(archive, buffers.back().constData(), zip_uint64_t(buffers.back().size()), 0),
                   S_IFREG | 0644);
    }
    if (!ok) {
        zip_discard(archive);
        return false;
    }
    return zip_close(archive) == 0;
}

// The running processes of the application installed in the build folder `folder` (its
// libexec/vorela/vorela, matched whole); none when that program is not there.
QList<qint64> processesOf(const QString& folder)
{
    QList<qint64> found;
    const QString program = QFileInfo(folder + QStringLiteral("/libexec/vorela/vorela")).canonicalFilePath();
    if (program.isEmpty() || !program.startsWith(QLatin1Char('/')) || !QFileInfo(program).isFile())
        return found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && pid != QCoreApplication::applicationPid()
            && QFile::symLinkTarget(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")) == program)
            found << pid;
    }
    return found;
}

void collectLabels(const LayoutItem& item, QStringList& labels)
{
    if (!item.label().isEmpty())
        labels << item.label();
    for (const LayoutItem& child : item.children)
        collectLabels(child, labels);
}

// The tray menu, read again until it has a row `label`; else the rows it had.
::testing::AssertionResult trayHas(SniHostProbe& host, const QString& label, std::chrono::milliseconds timeout = 60s)
{
    LayoutItem root;
    const bool found = fdn::testing::waitUntil(
        [&] {
        host.waitForItem(0ms);
        root = host.openMenu(host.menuPath());
        return findLabel(root, label) != nullptr;
        },
        timeout);
    if (found)
        return ::testing::AssertionSuccess();
    QStringList labels;
    collectLabels(root, labels);
    return ::testing::AssertionFailure() << "the tray's rows: " << labels.join(QStringLiteral(" | ")).toStdString();
}

// Whether a node of the window names `text` in full or begins with it.
bool named(const AccessibleNodes& nodes, const QString& text)
{
    return std::any_of(nodes.begin(), nodes.end(), [&](const auto& node) { return node.name.startsWith(text); });
}

} // namespace

// This build installed as the tarball lays it out, a loopback feed at this build's feed URL signing
// with this tree's key, and the program started from the prefix once the feed offers what a test
// put in it.
class UpdateEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
        ASSERT_TRUE(prefix.isValid());
        ASSERT_EQ(fdn::Bundle::buildNumber(), QStringLiteral("1"));
        QProcess install;
        install.setProcessChannelMode(QProcess::ForwardedChannels);
        install.start(
            QStringLiteral(VORELA_CMAKE_COMMAND),
            {QStringLiteral("--install"), QStringLiteral(VORELA_BINARY_DIR), QStringLiteral("--prefix"), oldFolder});
        ASSERT_TRUE(install.waitForFinished(300000));
        ASSERT_EQ(install.exitCode(), 0);
        ASSERT_EQ(current(), oldFolder);
        // The installed build names itself, so its archive does.
        ASSERT_EQ(readFile(oldFolder + QLatin1Char('/') + QString::fromLatin1(buildNumberFile)), "1\n");

        const QUrl feedUrl(fdn::Bundle::configValue(QStringLiteral("UPDATE_FEED_URL")));
        ASSERT_TRUE(feedUrl.host() == QStringLiteral("127.0.0.1") && feedUrl.port() > 0)
            << feedUrl.toString().toStdString();
        feed = std::make_unique<Platform::ServiceFakes::UpdateFeedFake>(
            readFile(QStringLiteral(VORELA_UPDATE_SIGNING_KEY)),
            Platform::ServiceFakes::LoopbackPorts{quint16(feedUrl.port())});
        ASSERT_EQ(feed->publicKey().toBase64(),
                  fdn::Bundle::configValue(QStringLiteral("UPDATE_PUBLIC_KEY")).toLatin1());
        ASSERT_EQ(feed->feedUrl(), feedUrl);
        feed->setKeepsRequests(false);

        user = std::make_unique<vorela::e2e::SignedInUser>();
        ASSERT_TRUE(user->stored());
        ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
    }

    // The installed build's files and `extra` as one archive, signed and offered as `build`.
    void offer(const QString& build, const QList<std::pair<QByteArray, QByteArray>>& extra)
    {
        const QString archivePath = prefix.filePath(QStringLiteral("offered-build.zip"));
        ASSERT_TRUE(zipFolder(oldFolder, archivePath, extra));
        feed->addBuild({build, newVersion, readFile(archivePath), false});
        QFile::remove(archivePath);
    }

    void launch()
    {
        vorela = std::make_unique<vorela::e2e::RunningVorela>(*user, host,
                                                              prefix.filePath(QStringLiteral("current/bin/vorela")));
        ASSERT_TRUE(vorela->started()) << vorela->error();
        ASSERT_EQ(processesOf(oldFolder), QList<qint64>{vorela->processId()});
    }

    // Build 2 (the same files, its number and a mark) offered; the launch's background check
    // downloads and unpacks it beside build 1 and the tray offers the restart.
    void launchWithBuild2Ready()
    {
        ASSERT_NO_FATAL_FAILURE(offer(newBuild, {{newBuildMark, newBuild.toUtf8()}, {buildNumberFile, "2\n"}}));
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_TRUE(trayHas(host, QStringLiteral("Restart to Install")));
        EXPECT_TRUE(trayHas(host, QStringLiteral("Ready to install ") + newVersion, 0ms));
        EXPECT_EQ(readFile(newFolder + QLatin1Char('/') + QString::fromLatin1(newBuildMark)), newBuild.toUtf8());
        EXPECT_EQ(current(), oldFolder);
        // The copy relaunched from build 2 carries this build's number: the feed now offers nothing,
        // or it would fetch build 2 again over its own folder.
        feed->setFeedBody("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Vorela</title></channel></rss>");
    }

    QString current() const { return QFile::symLinkTarget(prefix.filePath(QStringLiteral("current"))); }

    QTemporaryDir prefix;
    const QString oldFolder = prefix.filePath(QStringLiteral("versions/1"));
    const QString newFolder = prefix.filePath(QStringLiteral("versions/") + newBuild);
    std::unique_ptr<Platform::ServiceFakes::UpdateFeedFake> feed;
    std::unique_ptr<vorela::e2e::SignedInUser> user;
    SniHostProbe host;
    std::unique_ptr<vorela::e2e::RunningVorela> vorela;
};

TEST_F(UpdateEndToEnd, TheSettingsPageSaysWhatIsReadyAndRestartToInstallRelaunchesTheNewBuild)
{
    ASSERT_NO_FATAL_FAILURE(launchWithBuild2Ready());
    ASSERT_TRUE(vorela->clickMenu(QStringLiteral("Settings…")));
    AccessibleNodes nodes;
    const bool ready = fdn::testing::waitUntil(
        [&] {
        nodes = vorela->waitFor({{QStringLiteral("heading"), QStringLiteral("General")}});
        return named(nodes, QStringLiteral("Ready to install ") + newVersion);
        },
        30s);
    EXPECT_TRUE(ready) << describe(nodes);

    // The program ends, `current` names build 2 and build 2 runs, with its tray item.
    ASSERT_TRUE(vorela->clickMenu(QStringLiteral("Restart to Install")));
    EXPECT_TRUE(vorela->ended(30s));
    host.forgetItem();
    EXPECT_EQ(current(), newFolder);
    QList<qint64> relaunched;
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return !(relaunched = processesOf(newFolder)).isEmpty(); }, 30s));
    EXPECT_TRUE(host.waitForItem(30s)) << "the new build shows no tray item";
    EXPECT_TRUE(processesOf(oldFolder).isEmpty());
    for (const qint64 pid : relaunched)
        ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return processesOf(newFolder).isEmpty(); }, 30s));
}

TEST_F(UpdateEndToEnd, QuitInstallsTheNewBuildForTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(launchWithBuild2Ready());
    ASSERT_TRUE(vorela->quit());
    EXPECT_EQ(current(), newFolder);
    // Installed, not started: the next start is the user's.
    EXPECT_FALSE(fdn::testing::waitUntil([&] { return !processesOf(newFolder).isEmpty(); }, 3s));
}

// The genuinely signed archive of an earlier build (here the running one) offered under a newer
// number: refused and logged, nothing unpacked, nothing to restart into.
TEST_F(UpdateEndToEnd, AnEarlierBuildsSignedArchiveOfferedUnderANewerNumberIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(offer(QStringLiteral("130"), {}));
    ASSERT_NO_FATAL_FAILURE(launch());
    const QByteArray refusal = "Updater aborted: the update was refused: the archive holds build 1, not the "
                               "announced 130";
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return vorela->logs().contains(refusal); }, 60s))
        << vorela->logs().toStdString();
    EXPECT_EQ(QDir(prefix.filePath(QStringLiteral("versions")))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("1")});
    EXPECT_EQ(current(), oldFolder);
    ASSERT_TRUE(host.waitForItem(30s));
    EXPECT_FALSE(trayHas(host, QStringLiteral("Restart to Install"), 0ms));
}

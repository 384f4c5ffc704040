#include "Platform/DeepLinks/single_instance.h"
#include "Platform/DeepLinks/url_scheme_handler.h"

#include "Foundation/bundle.h"
#include "Foundation/testing/run.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Platform::SingleInstance;
using Platform::UrlSchemeHandler;

namespace {

const fdn::testing::Guard realTime{std::chrono::seconds(20), false};

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeText(const QString& path, const QString& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

// The value of a key of the entry's main group, unescaped as the key-file rules say.
QString entryValue(const QString& entry, const QString& key)
{
    for (const QString& line : entry.split(QLatin1Char('\n'))) {
        if (!line.startsWith(key + QLatin1Char('=')))
            continue;
        QString value;
        const QString raw = line.mid(key.size() + 1);
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] == QLatin1Char('\\') && i + 1 < raw.size()) {
                const QChar next = raw[++i];
                value += next == QLatin1Char('s') ? QChar(' ') : next == QLatin1Char('n') ? QChar('\n') : next;
            } else {
                value += raw[i];
            }
        }
        return value;
    }
    return {};
}

// An Exec value turned into a program and its arguments, the way a launcher does it: quoted
// arguments unescaped, "%u" replaced by the link as one argument, "%%" by "%".
QStringList expandExec(const QString& exec, const QString& link)
{
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size())
                current += exec[++i];
            else if (c == QLatin1Char('"'))
                inQuotes = false;
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            inQuotes = quoted = true;
        } else if (c == QLatin1Char(' ')) {
            if (!current.isEmpty() || quoted)
                arguments << current;
            current.clear();
            quoted = false;
        } else {
            current += c;
        }
    }
    if (!current.isEmpty() || quoted)
        arguments << current;
    for (QString& argument : arguments) {
        if (argument == QLatin1String("%u"))
            argument = link;
        else
            argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    return arguments;
}

class UrlSchemeHandlerTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    Platform::UrlSchemeHandlerLocations locations{dir.path() + QStringLiteral("/applications"),
                                                  dir.path() + QStringLiteral("/mimeapps.list")};
    UrlSchemeHandler handler{QStringLiteral("com.vorela.ai-assistant"),
                             QStringLiteral("Vorela"),
                             QStringLiteral("vorela"),
                             {QStringLiteral("/opt/Vorela App/bin/vorela"), QStringLiteral("--from-link")},
                             locations};
};

TEST_F(UrlSchemeHandlerTest, EntryDeclaresTheSchemeAndPassesTheLinkAsOneArgument)
{
    const QString entry = handler.desktopEntry();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nMimeType=x-scheme-handler/vorela;\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=\"/opt/Vorela App/bin/vorela\" --from-link %u\n")));
    const QString link = QStringLiteral("vorela://authentication?type=authentication&idToken=a%20b;rm -rf $HOME");
    EXPECT_EQ(expandExec(entryValue(entry, QStringLiteral("Exec")), link),
              (QStringList{QStringLiteral("/opt/Vorela App/bin/vorela"), QStringLiteral("--from-link"), link}));
    EXPECT_TRUE(handler.filePath().endsWith(QStringLiteral("/applications/com.vorela.ai-assistant.links.desktop")));
}

TEST_F(UrlSchemeHandlerTest, InstalledEntryPassesDesktopFileValidate)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    handler.install();
    EXPECT_TRUE(handler.isInstalled());
    QProcess process;
    process.start(validator, {handler.filePath()});
    ASSERT_TRUE(process.waitForFinished(10000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("error"))) << output.toStdString();
}

TEST_F(UrlSchemeHandlerTest, InstallNamesItTheDefaultAndUninstallLeavesTheRestAsItWas)
{
    const QString original = QStringLiteral("[Default Applications]\n"
                                            "text/html=firefox.desktop;\n"
                                            "\n"
                                            "[Added Associations]\n"
                                            "image/png=org.gnome.eog.desktop;\n");
    writeText(handler.mimeAppsListPath(), original);
    handler.install();
    handler.install();
    EXPECT_EQ(readText(handler.mimeAppsListPath()),
              QStringLiteral("[Default Applications]\n"
                             "text/html=firefox.desktop;\n"
                             "x-scheme-handler/vorela=com.vorela.ai-assistant.links.desktop;\n"
                             "\n"
                             "[Added Associations]\n"
                             "image/png=org.gnome.eog.desktop;\n"
                             "x-scheme-handler/vorela=com.vorela.ai-assistant.links.desktop;\n"));
    handler.uninstall();
    EXPECT_FALSE(QFile::exists(handler.filePath()));
    EXPECT_EQ(readText(handler.mimeAppsListPath()), original);
}

TEST_F(UrlSchemeHandlerTest, HandlerTheUserChoseStaysTheDefault)
{
    writeText(handler.mimeAppsListPath(),
              QStringLiteral("[Default Applications]\nx-scheme-handler/vorela=other.desktop;\n"));
    handler.install();
    EXPECT_EQ(readText(handler.mimeAppsListPath()),
              QStringLiteral("[Default Applications]\n"
                             "x-scheme-handler/vorela=other.desktop;\n"
                             "\n"
                             "[Added Associations]\n"
                             "x-scheme-handler/vorela=com.vorela.ai-assistant.links.desktop;\n"));
    handler.uninstall();
    EXPECT_EQ(
        readText(handler.mimeAppsListPath()),
        QStringLiteral("[Default Applications]\nx-scheme-handler/vorela=other.desktop;\n\n[Added Associations]\n"));
}

TEST_F(UrlSchemeHandlerTest, UnwritableFolderIsReported)
{
    writeText(dir.path() + QStringLiteral("/blocked"), QString());
    UrlSchemeHandler blocked(QStringLiteral("com.vorela.ai-assistant"), QStringLiteral("Vorela"),
                             QStringLiteral("vorela"), {QStringLiteral("vorela")},
                             {dir.path() + QStringLiteral("/blocked/applications"), {}});
    EXPECT_THROW(blocked.install(), Platform::UrlSchemeHandlerError);
}

// The desktop's way in: the installed entry launches the program with the link; the program
// finds the running instance and hands the link over.
class LinkOpeningTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        previous = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        instance = std::make_unique<SingleInstance>(SingleInstance::defaultSocketPath(fdn::Bundle::identifier()));
        ASSERT_EQ(instance->claim({}), SingleInstance::Outcome::primary);
        subscription = instance->handedOver().subscribe(
            [this](const QStringList& arguments) { received.push_back(arguments); });
        handler.install();
    }
    void TearDown() override
    {
        handler.uninstall();
        qputenv("XDG_RUNTIME_DIR", previous);
    }

    QTemporaryDir runtime;
    QByteArray previous;
    std::unique_ptr<SingleInstance> instance;
    std::vector<QStringList> received;
    fdn::Subscription subscription;
    UrlSchemeHandler handler = UrlSchemeHandler::forThisApplication(QStringLiteral(DEEP_LINK_PROBE));
    const QString link = QStringLiteral(
        "vorela://authentication?type=authentication&idToken=a%20b&userId=u;x&state='s'");
};

TEST_F(LinkOpeningTest, EntrysExecLineDeliversTheLinkToTheRunningInstance)
{
    const QStringList command = expandExec(entryValue(readText(handler.filePath()), QStringLiteral("Exec")), link);
    ASSERT_EQ(command.size(), 2);
    QProcess launched;
    launched.start(command.first(), command.mid(1));
    fdn::testing::detail::pumpUntil([&] { return launched.state() == QProcess::NotRunning && !received.empty(); },
                                    realTime);
    EXPECT_EQ(launched.exitCode(), 0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], QStringList{link});
}

TEST_F(LinkOpeningTest, DesktopOpenerDeliversTheLinkToTheRunningInstance)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        GTEST_SKIP() << "gio is not installed";
    QProcess opener;
    opener.start(gio, {QStringLiteral("open"), link});
    fdn::testing::detail::pumpUntil([&] { return opener.state() == QProcess::NotRunning && !received.empty(); },
                                    realTime);
    EXPECT_EQ(opener.exitCode(), 0) << opener.readAllStandardError().constData();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], QStringList{link});
}

} // namespace

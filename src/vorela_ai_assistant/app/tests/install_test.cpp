// `cmake --install` of this build into a staging folder, as a package build does it: the program,
// what it reads at run time, the desktop entry and the icon, and the installed program runs.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

struct Finished
{
    int exitCode = -1;
    QByteArray output;
};

Finished run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, process.readAll()};
    return {process.exitCode(), process.readAll()};
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One installation for the suite: the program alone is some hundred megabytes.
class InstallTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        stage = new QTemporaryDir;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DESTDIR"), stage->path());
        installed = new Finished(run(QStringLiteral(VORELA_CMAKE_COMMAND),
                                     {QStringLiteral("--install"), QStringLiteral(VORELA_BINARY_DIR),
                                      QStringLiteral("--prefix"), QString::fromLatin1(prefix)},
                                     environment));
    }
    static void TearDownTestSuite()
    {
        delete installed;
        delete stage;
    }
    void SetUp() override
    {
        ASSERT_TRUE(stage->isValid());
        ASSERT_EQ(installed->exitCode, 0) << installed->output.toStdString();
    }

    // Where a file of the prefix lands in the staging folder.
    static QString staged(const QString& pathInPrefix)
    {
        return stage->path() + QLatin1String(prefix) + QLatin1Char('/') + pathInPrefix;
    }

    static inline QTemporaryDir* stage = nullptr;
    static inline Finished* installed = nullptr;
    // A space in the prefix: the entry's Exec line must quote it.
    static constexpr const char* prefix = "/opt/Vorela App";
};

TEST_F(InstallTest, InstallsTheProgramWhatItReadsTheDesktopEntryAndTheIcon)
{
    const QString program = staged(QStringLiteral("bin/vorela"));
    EXPECT_TRUE(QFileInfo(program).isExecutable());
    EXPECT_TRUE(QFileInfo::exists(staged(QStringLiteral("lib/vorela/libonnxruntime.so.1"))));
    // The recognizer's library, opened on first use beside the runtime: loadable as installed.
    const QByteArray recognizer = QFile::encodeName(staged(QStringLiteral("lib/vorela/libvorela-text-recognition.so")));
    void* library = dlopen(recognizer.constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "vorelaTextEngineLibrary"), nullptr);
    for (const char* bundle : {"Tessaline_Tessaline", "VMS_VMS", "VMS_VMSCore", "VorelaOnDeviceSpeech", "VADKit_VADKit",
                               "OnDeviceSTT_ParakeetModel"})
        EXPECT_TRUE(QFileInfo(staged(QStringLiteral("share/vorela/%1.bundle").arg(QLatin1String(bundle)))).isDir())
            << bundle;
    // GNOME Shell's window places extension, the package's own: removing the package removes it.
    for (const char* file : {"metadata.json", "extension.js"})
        EXPECT_TRUE(QFileInfo::exists(
            staged(QStringLiteral("share/gnome-shell/extensions/window-places@vorela.ai/") + QLatin1String(file))))
            << file;

    // Installed, the program finds its libraries under the prefix, not in the build tree.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    const auto version = run(program, {QStringLiteral("--version")}, environment);
    EXPECT_EQ(version.exitCode, 0) << version.output.toStdString();
    EXPECT_TRUE(version.output.startsWith("vorela ")) << version.output.toStdString();
    // What the command does not answer itself reaches the installed application, which runs.
    EXPECT_TRUE(QFileInfo(staged(QStringLiteral("libexec/vorela/vorela"))).isExecutable());
    const auto unknown = run(program, {QStringLiteral("--no-such-option")}, environment);
    EXPECT_EQ(unknown.exitCode, 2) << unknown.output.toStdString();
    EXPECT_TRUE(unknown.output.contains("Unknown option 'no-such-option'")) << unknown.output.toStdString();
}

// The version is answered by the command alone: no Qt GUI library is loaded for it, nor the
// application that would load them (their loading was most of its time and memory).
TEST_F(InstallTest, TheVersionLoadsNoGuiLibraryAndNotTheApplication)
{
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    const auto version = run(staged(QStringLiteral("bin/vorela")), {QStringLiteral("--version")}, environment);
    ASSERT_EQ(version.exitCode, 0) << version.output.toStdString();
    ASSERT_TRUE(version.output.contains("file=libQt6Core.so")) << "the loader's trace is read";
    for (const char* library : {"libQt6Gui.so", "libQt6Quick.so", "libQt6Qml.so", "libQt6DBus.so"}) {
        const QByteArray loaded = QByteArray("file=") + library;
        EXPECT_FALSE(version.output.contains(loaded)) << library;
    }
}

TEST_F(InstallTest, TheDesktopEntryIsValidOpensVorelaLinksAndNamesTheInstalledProgramAndIcon)
{
    const QString entryPath = staged(QStringLiteral("share/applications/com.vorela.ai-assistant.desktop"));
    const QStringList lines = QString::fromUtf8(readFile(entryPath)).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("MimeType=x-scheme-handler/vorela;")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=\"/opt/Vorela App/bin/vorela\" %u")))
        << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Icon=com.vorela.ai-assistant")));
    // A launcher says what the whole product does: reading aloud and dictation alike.
    const auto field = [&lines](const char* key) {
        const QStringList found = lines.filter(QRegularExpression(QStringLiteral("^%1=").arg(QLatin1String(key))));
        return found.size() == 1 ? found.first().toLower().toStdString() : std::string();
    };
    EXPECT_EQ(field("GenericName"), "genericname=voice assistant");
    for (const char* key : {"Comment", "Keywords"}) {
        EXPECT_NE(field(key).find("aloud"), std::string::npos) << field(key);
        EXPECT_NE(field(key).find("dictat"), std::string::npos) << field(key);
    }

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is missing (desktop-file-utils, see scripts/bootstrap)";
    const auto validated = run(validator, {entryPath}, QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(validated.exitCode, 0) << validated.output.toStdString();
    EXPECT_TRUE(validated.output.isEmpty()) << "no hints either: " << validated.output.toStdString();
}

// A copy unpacked by hand: `--install-desktop-entry` makes its entry the handler GIO desktops
// name for vorela:// links, through the folder's MIME cache where the desktop's tool is there and
// through mimeapps.list where it is not, keeping what that file held.
TEST_F(InstallTest, TheInstalledEntryBecomesTheHandlerOfVorelaLinks)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        GTEST_SKIP() << "gio is missing (libglib2.0-bin)";
    const QByteArray chosenBefore = "[Default Applications]\ntext/plain=org.example.Editor.desktop;\n\n"
                                    "[Added Associations]\nimage/png=org.example.Viewer.desktop;\n";
    struct Case
    {
        const char* name;
        bool toolOnPath;
    };
    for (const Case& c : {Case{"with update-desktop-database", true}, Case{"without it", false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        QTemporaryDir noTools;
        ASSERT_TRUE(home.isValid() && noTools.isValid());
        const QString mimeapps = home.filePath(QStringLiteral(".config/mimeapps.list"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(mimeapps).absolutePath()));
        QFile before(mimeapps);
        ASSERT_TRUE(before.open(QIODevice::WriteOnly) && before.write(chosenBefore) == chosenBefore.size());
        before.close();
        auto environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "LD_LIBRARY_PATH"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), home.path());
        // Only the user's own folder: an entry installed on this machine must not answer for ours.
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), noTools.path());
        auto installing = environment;
        if (!c.toolOnPath)
            installing.insert(QStringLiteral("PATH"), noTools.path());
        const Finished installed = run(staged(QStringLiteral("bin/vorela")),
                                       {QStringLiteral("--install-desktop-entry")}, installing);
        ASSERT_EQ(installed.exitCode, 0) << installed.output.toStdString();
        const Finished asked = run(gio, {QStringLiteral("mime"), QStringLiteral("x-scheme-handler/vorela")},
                                   environment);
        EXPECT_EQ(asked.exitCode, 0) << asked.output.toStdString();
        const QStringList said = QString::fromUtf8(asked.output).split(QLatin1Char('\n'));
        EXPECT_EQ(said.value(0).section(QStringLiteral(": "), -1), QStringLiteral("com.vorela.ai-assistant.desktop"))
            << "not the default handler:\n"
            << asked.output.toStdString();
        const QByteArray after = readFile(mimeapps);
        for (const QByteArray& kept : chosenBefore.split('\n'))
            EXPECT_TRUE(after.contains(kept)) << kept.toStdString() << " went from:\n" << after.toStdString();
    }
}

TEST_F(InstallTest, TheIconIsAScalableSvgUnderTheNameTheEntryUses)
{
    const QByteArray icon = readFile(
        staged(QStringLiteral("share/icons/hicolor/scalable/apps/com.vorela.ai-assistant.svg")));
    ASSERT_FALSE(icon.isEmpty());
    QXmlStreamReader reader(icon);
    ASSERT_TRUE(reader.readNextStartElement()) << reader.errorString().toStdString();
    EXPECT_EQ(reader.name(), QLatin1String("svg"));
    EXPECT_FALSE(reader.attributes().value(QLatin1String("viewBox")).isEmpty());
    while (!reader.atEnd())
        reader.readNext();
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
}

} // namespace

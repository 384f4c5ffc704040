// The folder of a file to show goes only to a file manager: the desktop's default handler for
// folders is asked through GIO, which reads the desktop's folders once per process, so each case
// runs in a process of its own (a death test re-executes this program).
#include "Platform/Workspace/desktop_application_launcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Entry
{
    const char* id;
    const char* categories;
};

struct Case
{
    const char* name;
    std::vector<Entry> installed;
    const char* defaultForFolders;
    const char* expectedId; // null: nothing is opened
};

void write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        std::exit(3);
}

// In the child: a desktop of its own, then the call; exits 0 when it did what the case says.
[[noreturn]] void runCase(const Case& c)
{
    QTemporaryDir root;
    const QString data = root.filePath(QStringLiteral("data"));
    const QString config = root.filePath(QStringLiteral("config"));
    QDir().mkpath(data + QStringLiteral("/applications"));
    QDir().mkpath(config);
    const QString marker = root.filePath(QStringLiteral("opened"));
    for (const Entry& entry : c.installed)
        write(data + QStringLiteral("/applications/") + QString::fromLatin1(entry.id),
              "[Desktop Entry]\nType=Application\nName=" + QByteArray(entry.id) + "\nMimeType=inode/directory;\n"
                  + "Categories=" + entry.categories + "\nExec=sh -c 'printf %%s \"$1\" > " + marker.toUtf8()
                  + "' sh %u\n");
    write(config + QStringLiteral("/mimeapps.list"),
          "[Default Applications]\ninode/directory=" + QByteArray(c.defaultForFolders) + "\n");
    qputenv("XDG_DATA_HOME", data.toUtf8());
    qputenv("XDG_DATA_DIRS", root.filePath(QStringLiteral("none")).toUtf8());
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    qputenv("XDG_CONFIG_DIRS", root.filePath(QStringLiteral("none")).toUtf8());
    qputenv("XDG_CURRENT_DESKTOP", "");

    const QUrl folder = QUrl::fromLocalFile(root.filePath(QStringLiteral("Support Bundles")));
    const std::optional<QString> opened = Platform::openFolderInFileManager(folder);
    if (!c.expectedId) {
        // Nothing started: the marker stays absent even after a start would have written it.
        QThread::msleep(300);
        if (opened || QFile::exists(marker)) {
            std::fprintf(stderr, "opened %s\n", opened ? qPrintable(*opened) : "(a program)");
            std::_Exit(1);
        }
        std::_Exit(0);
    }
    if (opened != QString::fromLatin1(c.expectedId)) {
        std::fprintf(stderr, "opened %s\n", opened ? qPrintable(*opened) : "nothing");
        std::_Exit(1);
    }
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(marker) && waited.elapsed() < 5000)
        QThread::msleep(20);
    QFile written(marker);
    const QByteArray given = written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    // GIO hands a local folder over as its path even for a URI field.
    if (given != folder.toLocalFile().toUtf8() && given != folder.toString(QUrl::FullyEncoded).toUtf8()) {
        std::fprintf(stderr, "the file manager was given \"%s\"\n", given.constData());
        std::_Exit(1);
    }
    std::_Exit(0);
}

TEST(FolderInFileManager, OnlyTheDefaultHandlerThatIsAFileManagerGetsTheFolder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<Case> cases{
        {"a text editor that opens folders as projects",
         {{"editor.desktop", "Qt;KDE;Utility;TextEditor;"}},
         "editor.desktop",
         nullptr},
        {"a file manager", {{"files.desktop", "System;FileTools;FileManager;"}}, "files.desktop", "files.desktop"},
        // The user's choice stands: another installed file manager is not taken in its place.
        {"an editor chosen over an installed file manager",
         {{"editor.desktop", "Utility;TextEditor;"}, {"files.desktop", "System;FileManager;"}},
         "editor.desktop",
         nullptr},
        {"no handler at all", {}, "missing.desktop", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(runCase(c), ::testing::ExitedWithCode(0), "") << c.name;
}

} // namespace

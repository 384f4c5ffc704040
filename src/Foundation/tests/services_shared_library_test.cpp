#include "Foundation/shared_library.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <dlfcn.h>

namespace fdn {
namespace {

QByteArray mappedFiles()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

TEST(ProgramLibraryTest, ALibraryOfTheSearchPathOpensByItsFileNameAndItsFunctionsAreFound)
{
    QString error;
    void* library = openProgramLibrary("libz.so.1", &error);
    ASSERT_NE(library, nullptr) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_NE(dlsym(library, "zlibVersion"), nullptr);
    EXPECT_TRUE(mappedFiles().contains("/libz.so.1"));
    dlclose(library);
}

TEST(ProgramLibraryTest, ALibraryNoFolderHasGivesNothingAndTheLoadersReason)
{
    QString error;
    EXPECT_EQ(openProgramLibrary("libvorela-no-such-library.so", &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("libvorela-no-such-library.so"))) << error.toStdString();
    EXPECT_EQ(openProgramLibrary("libvorela-no-such-library.so"), nullptr);
}

} // namespace
} // namespace fdn

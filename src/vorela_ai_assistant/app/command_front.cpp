// `vorela` as a person, a script or the desktop runs it. Help and the version are answered here,
// with Qt Core alone: the application links about 150 libraries, whose loading alone costs tens of
// milliseconds and over 50 MB. Everything else (links, a bad option, the application's own
// internal modes) becomes the application itself, in this process, with the same arguments.
#include "command_line.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The application, installed at <prefix>/lib/vorela/vorela beside this <prefix>/bin/vorela.
std::string applicationProgram()
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    std::string path(self, static_cast<std::size_t>(length));
    path.erase(path.rfind('/') + 1);
    return path + VORELA_APPLICATION_PROGRAM;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const vorela::CommandLine commandLine = vorela::parseCommandLine(
        arguments, {QStringLiteral(VORELA_VERSION), QStringLiteral(VORELA_BUILD_NUMBER)});
    if (commandLine.exitStatus == 0) {
        std::fputs(commandLine.output.toLocal8Bit().constData(), stdout);
        return 0;
    }
    const std::string program = applicationProgram();
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "vorela: cannot start the application %s: %s. Reinstall Vorela.\n", program.c_str(),
                 std::strerror(errno));
    return 127;
}

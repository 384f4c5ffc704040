// Any text as the "uri" of the Screenshot portal's reply. A file is read only when the text is
// a local file's address, and then only by its absolute path, the one the address names.
#include "Platform/ScreenCapture/portal_screenshot.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QUrl>

#include <cstdint>

using namespace Platform::ScreenCapture;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString uri = fdn::fuzz::decodeText(data, size);
    const std::optional<QString> file = portalShotFile({{QStringLiteral("uri"), uri}});
    if (!file)
        return 0;
    if (!QUrl(uri).isLocalFile())
        fdn::fuzz::fail("a file is read from an address that is not a local file", uri);
    if (!file->startsWith(QLatin1Char('/')))
        fdn::fuzz::fail("the file read is not an absolute path", *file);
    if (QUrl(uri).toLocalFile() != *file)
        fdn::fuzz::fail("the file read is not the one the address names", *file);
    return 0;
}

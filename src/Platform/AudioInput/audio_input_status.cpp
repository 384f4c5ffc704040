#include "Platform/AudioInput/audio_input.h"

#include <pulse/def.h>

#include <array>
#include <utility>

namespace Platform {

std::int32_t audioInputStatusFromServerError(int serverError)
{
    namespace S = AudioInputStatus;
    static constexpr std::array<std::pair<int, std::int32_t>, 27> table{{
        {PA_OK, S::noErr},
        {PA_ERR_ACCESS, S::devicePermissions},
        {PA_ERR_COMMAND, S::hardwareIllegalOperation},
        {PA_ERR_INVALID, S::paramErr},
        {PA_ERR_EXIST, S::hardwareIllegalOperation},
        {PA_ERR_NOENTITY, S::hardwareBadDevice},
        {PA_ERR_CONNECTIONREFUSED, S::hardwareNotRunning},
        {PA_ERR_PROTOCOL, S::hardwareUnspecified},
        {PA_ERR_TIMEOUT, S::hardwareNotReady},
        {PA_ERR_AUTHKEY, S::devicePermissions},
        {PA_ERR_INTERNAL, S::hardwareUnspecified},
        {PA_ERR_CONNECTIONTERMINATED, S::hardwareNotRunning},
        {PA_ERR_KILLED, S::hardwareBadStream},
        {PA_ERR_INVALIDSERVER, S::hardwareNotRunning},
        {PA_ERR_MODINITFAILED, S::hardwareUnspecified},
        {PA_ERR_BADSTATE, S::unitCannotDoInCurrentContext},
        {PA_ERR_NODATA, S::hardwareBadStream},
        {PA_ERR_VERSION, S::hardwareUnsupportedOperation},
        {PA_ERR_TOOLARGE, S::hardwareBadPropertySize},
        {PA_ERR_NOTSUPPORTED, S::hardwareUnsupportedOperation},
        {PA_ERR_UNKNOWN, S::hardwareUnspecified},
        {PA_ERR_NOEXTENSION, S::hardwareUnsupportedOperation},
        {PA_ERR_OBSOLETE, S::hardwareUnsupportedOperation},
        {PA_ERR_NOTIMPLEMENTED, S::hardwareUnsupportedOperation},
        {PA_ERR_FORKED, S::hardwareUnspecified},
        {PA_ERR_IO, S::hardwareUnspecified},
        {PA_ERR_BUSY, S::hardwareNotReady},
    }};
    for (const auto& [error, status] : table)
        if (error == serverError)
            return status;
    return S::hardwareUnspecified;
}

} // namespace Platform

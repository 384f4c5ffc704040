// The one table from the sound server's errors to the capture layer's statuses.

#include "Platform/AudioInput/audio_input.h"

#include <pulse/def.h>
#include <pulse/error.h>

#include <gtest/gtest.h>

namespace Platform {
namespace {

TEST(AudioInputStatusTest, MapsServerErrorsToTheirStatus)
{
    namespace S = AudioInputStatus;
    const std::pair<int, std::int32_t> cases[] = {
        {PA_OK, S::noErr},
        {PA_ERR_ACCESS, S::devicePermissions},
        {PA_ERR_INVALID, S::paramErr},
        {PA_ERR_NOENTITY, S::hardwareBadDevice},
        {PA_ERR_CONNECTIONREFUSED, S::hardwareNotRunning},
        {PA_ERR_CONNECTIONTERMINATED, S::hardwareNotRunning},
        {PA_ERR_TIMEOUT, S::hardwareNotReady},
        {PA_ERR_KILLED, S::hardwareBadStream},
        {PA_ERR_NOTSUPPORTED, S::hardwareUnsupportedOperation},
        {PA_ERR_BADSTATE, S::unitCannotDoInCurrentContext},
    };
    for (const auto& [error, status] : cases)
        EXPECT_EQ(audioInputStatusFromServerError(error), status) << pa_strerror(error);
}

TEST(AudioInputStatusTest, EveryErrorIsAFailureAndUnknownCodesAreUnspecified)
{
    for (int error = PA_ERR_ACCESS; error < PA_ERR_MAX; ++error)
        EXPECT_NE(audioInputStatusFromServerError(error), AudioInputStatus::noErr) << pa_strerror(error);
    EXPECT_EQ(audioInputStatusFromServerError(PA_ERR_MAX), AudioInputStatus::hardwareUnspecified);
    EXPECT_EQ(audioInputStatusFromServerError(-7), AudioInputStatus::hardwareUnspecified);
}

} // namespace
} // namespace Platform

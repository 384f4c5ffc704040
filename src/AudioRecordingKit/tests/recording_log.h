#pragma once
// The module's one recording log fake lives in recording_log_fake.h; tests written against this
// name keep compiling.
#include "recording_log_fake.h"

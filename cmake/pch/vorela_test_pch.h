// The shared headers plus the test framework, for test executables.
#pragma once

#include "vorela_pch.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// The user-facing texts of screenshot capture and its banners.
#pragma once

#include <QString>

namespace vorela::screenshot {

QString screenshotString(const char* key);

} // namespace vorela::screenshot

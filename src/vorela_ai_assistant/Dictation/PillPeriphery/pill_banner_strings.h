#pragma once
// The texts of the pill's banners, registered on first use.

#include <QString>

namespace vorela {

QString pillBannerString(const char* key);

} // namespace vorela

#pragma once

#include "shared/notices/application/AppNotices.h"

#include <veskar/di/Provider.h>

namespace veskar::notices {

/// The one notice list, created at first use and kept for the whole run.
extern const di::Provider<AppNotices> appNoticesProvider;

} // namespace veskar::notices

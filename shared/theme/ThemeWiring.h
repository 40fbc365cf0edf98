#pragma once

#include "shared/theme/AppTheme.h"

#include <veskar/di/Provider.h>

namespace veskar::theme {

/// The theme, built once and kept for the whole process.
extern const di::Provider<AppTheme> appThemeProvider;

} // namespace veskar::theme

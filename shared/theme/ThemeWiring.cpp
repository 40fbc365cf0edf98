/*
 * Defines the provider whose recipe wraps a freshly built theme in a shared pointer.
 */
#include "shared/theme/ThemeWiring.h"

#include <veskar/di/Container.h>

namespace veskar::theme {

const di::Provider<AppTheme> appThemeProvider{
    "appThemeProvider", [](di::Ref&) { return std::make_shared<AppTheme>(StudioAppTheme::build()); },
    di::Lifetime::KeepAlive};

} // namespace veskar::theme

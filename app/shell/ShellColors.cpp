#include "app/shell/ShellColors.h"

namespace veskar::app {

const ShellColors& ShellColors::light()
{
    static const ShellColors colors;
    return colors;
}

} // namespace veskar::app

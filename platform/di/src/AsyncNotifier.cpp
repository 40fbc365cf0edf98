#include "veskar/di/AsyncNotifier.h"

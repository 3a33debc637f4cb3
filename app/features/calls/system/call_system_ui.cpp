#include "features/calls/system/call_system_ui.h"

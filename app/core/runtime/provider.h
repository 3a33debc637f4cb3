#pragma once

// Everything needed to declare and use providers: descriptors, Ref, ServiceContainer.
#include "core/runtime/service_container.h"

#pragma once
// A key check that uses a service: the include the layer check must refuse.
#include "services/engine.h"

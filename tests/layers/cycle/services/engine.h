#pragma once
// A service that uses a key check: allowed.
#include "credentials/check.h"

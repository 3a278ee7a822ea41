#pragma once

// The unavailable-service messages live with the credentials, below the window.
#include "credentials/service_choice.h"

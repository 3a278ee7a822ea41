#pragma once
// The lowest folder reaching up to the panels: refused.
#include "ui/clock_label.h"

#pragma once

// Points down: allowed.
#include "low/Low.h"

#pragma once

// Reaches up: the check must name this include.
#include "high/High.h"

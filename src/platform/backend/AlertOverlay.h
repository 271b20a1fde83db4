#pragma once
// Alerts drawn as views over a window (see platform/AlertView.h).
#include "platform/AlertView.h"

#pragma once
// A protocol header that reaches up into the logger: the layering check must refuse it.
#include "link/log/log.h"

// The reader of the coordinate file: the input, its numbers and the path they make.
#pragma once

#include "coordinates/input.h"
#include "coordinates/number.h"
#include "coordinates/path.h"

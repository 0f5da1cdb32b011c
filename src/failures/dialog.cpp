#include "failures/dialog.h"

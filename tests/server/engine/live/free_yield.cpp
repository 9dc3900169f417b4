// The yields of this program cost nothing: see the header.
#include "tests/support/sys_free_yield.h"

#include "common/test_support.h"

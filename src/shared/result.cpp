#include "shared/result.h"

#include "picture/progress.h"

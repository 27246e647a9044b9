#include "picture/histogram.h"

#include "picture/stats_table.h"

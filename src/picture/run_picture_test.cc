#include "picture/run_picture.h"

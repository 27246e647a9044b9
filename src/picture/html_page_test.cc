#include "picture/html_page.h"

#include "catalogue/catalogue_file.h"

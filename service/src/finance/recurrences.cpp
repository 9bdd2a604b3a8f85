#include "service/src/finance/recurrences.hpp"

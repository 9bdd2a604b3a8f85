#include "service/src/finance/settlements.hpp"

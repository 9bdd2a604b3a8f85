#include "service/src/finance/instalments.hpp"

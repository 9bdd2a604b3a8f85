#include "service/src/finance/accounts.hpp"

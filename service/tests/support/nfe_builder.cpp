#include "service/tests/support/nfe_builder.hpp"

#include "service/src/fiscal/nfe_schemas.hpp"

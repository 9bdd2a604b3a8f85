#include "service/src/fiscal/supplier_invoice.hpp"

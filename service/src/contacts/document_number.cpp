#include "service/src/contacts/document_number.hpp"

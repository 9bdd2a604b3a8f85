#include "service/src/contacts/contact_record.hpp"

#include "service/src/contacts/contact_management_routes.hpp"

namespace mervana::service {

void addContactManagementRoutes(Router&) {}

}  // namespace mervana::service

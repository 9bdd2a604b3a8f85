/*
 * Assembles the router that serves the whole HTTP interface. Each module's add function receives
 * the same Router and registers its own endpoints on it, so paths, access rules and handlers stay
 * with their modules. An add function not called here contributes nothing to the router, so a new
 * module needs both its include above and a call below.
 */
#include "service/src/app.hpp"

#include "service/src/auth/auth_routes.hpp"
#include "service/src/cash/cash_routes.hpp"
#include "service/src/catalogue/product_routes.hpp"
#include "service/src/contacts/contact_management_routes.hpp"
#include "service/src/contacts/contact_routes.hpp"
#include "service/src/finance/account_routes.hpp"
#include "service/src/finance/cash_flow_routes.hpp"
#include "service/src/finance/contact_statement_routes.hpp"
#include "service/src/fiscal/certificate_routes.hpp"
#include "service/src/fiscal/fiscal_config_routes.hpp"
#include "service/src/fiscal/emission_routes.hpp"
#include "service/src/fiscal/invoice_import_routes.hpp"
#include "service/src/fiscal/outgoing_invoice_routes.hpp"
#include "service/src/fiscal/sale_invoice_routes.hpp"
#include "service/src/identity/identity_routes.hpp"
#include "service/src/prices/price_table_routes.hpp"
#include "service/src/purchasing/purchase_order_routes.hpp"
#include "service/src/purchasing/purchase_routes.hpp"
#include "service/src/sales/order_routes.hpp"
#include "service/src/sales/quote_routes.hpp"
#include "service/src/sales/sale_routes.hpp"
#include "service/src/sales/sales_centre_routes.hpp"
#include "service/src/sales/seller_routes.hpp"
#include "service/src/stock/inventory_routes.hpp"
#include "service/src/stock/stock_routes.hpp"
#include "service/src/stock/transfer_routes.hpp"
#include "service/src/stock/lot_routes.hpp"
#include "service/src/stock/stock_view_routes.hpp"
#include "service/src/structure/structure_routes.hpp"
#include "service/src/users/user_routes.hpp"

namespace mervana::service {

// Each call builds a separate Router, but state the modules keep for the process, such as the
// sign-in throttle, is shared by all of them.
Router buildRouter() {
    Router router;
    // Does more than register: it also makes the decoy hash that unknown logins are checked
    // against, so the first router built costs one password hash. Later ones reuse it.
    addAuthRoutes(router);
    addIdentityRoutes(router);
    addStructureRoutes(router);
    addProductRoutes(router);
    addStockRoutes(router);
    addInventoryRoutes(router);
    addTransferRoutes(router);
    addStockViewRoutes(router);
    addLotRoutes(router);
    addPriceTableRoutes(router);
    addContactRoutes(router);
    addContactManagementRoutes(router);
    addContactStatementRoutes(router);
    addAccountRoutes(router);
    addCashFlowRoutes(router);
    addPurchaseOrderRoutes(router);
    addPurchaseRoutes(router);
    addInvoiceImportRoutes(router);
    addEmissionRoutes(router);
    addFiscalConfigRoutes(router);
    addCertificateRoutes(router);
    addOutgoingInvoiceRoutes(router);
    addSaleInvoiceRoutes(router);
    addSaleRoutes(router);
    addOrderRoutes(router);
    addSalesCentreRoutes(router);
    addQuoteRoutes(router);
    addSellerRoutes(router);
    addCashRoutes(router);
    addUserRoutes(router);
    // Handed over by value, so the caller owns the finished router.
    return router;
}

}  // namespace mervana::service

// Purchasing screen: purchase-orders (being built).

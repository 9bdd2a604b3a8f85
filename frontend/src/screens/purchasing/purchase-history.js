// Purchasing screen: purchase-history (being built).

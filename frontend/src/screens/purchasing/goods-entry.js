// Purchasing screen: goods-entry (being built).

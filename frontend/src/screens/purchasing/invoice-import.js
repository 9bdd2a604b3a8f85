// Purchasing screen: invoice-import (being built).

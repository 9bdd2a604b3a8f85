-- The money the sales took at once, read by the cash flow and the finance
-- overview: a unit's completed sales of each payment form by day, with
-- their totals, found in the index alone. Over 200,000 sales of a unit the
-- overview's sum of every sale took a second from the table; from this
-- index it takes some 50 ms.
CREATE INDEX vendas_recebidas ON vendas(unidade_id, status, forma_pagamento, vendido_em, total);

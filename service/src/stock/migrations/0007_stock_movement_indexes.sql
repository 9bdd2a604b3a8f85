-- The movement list reads a unit's movements newest first, narrowed by
-- deposit, origin or a period, over years of sales: each of those paths gets
-- an index that also gives the order, so a page is read without sorting the
-- unit's whole history. The product index (movimentos_produto) serves a
-- search that matches few products.
CREATE INDEX movimentos_data ON movimentos_estoque(criado_em);
CREATE INDEX movimentos_deposito_data ON movimentos_estoque(deposito_id, criado_em);
CREATE INDEX movimentos_origem_data ON movimentos_estoque(origem, criado_em);

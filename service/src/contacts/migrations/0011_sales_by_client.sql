-- A client's history reads its sales newest first: without this index every
-- sale of the company is read to find them (about 0.1 to 0.2 s over 200,000
-- sales, against 2 ms with it).
CREATE INDEX vendas_cliente ON vendas(cliente_id, vendido_em);

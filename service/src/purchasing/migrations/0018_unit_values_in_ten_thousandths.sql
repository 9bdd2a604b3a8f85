-- Unit prices and costs of purchase, purchase order, sales order and quote
-- lines carry up to four decimals (a supplier bills R$ 0,125 a piece): from
-- here on these columns hold ten-thousandths of a real instead of cents.
-- Every stored value was a whole number of cents, so multiplying by 100
-- keeps it exactly; the line totals stay in cents, as they were booked.
UPDATE compra_itens SET custo_unitario = custo_unitario * 100;
UPDATE pedido_compra_itens SET preco = preco * 100;
UPDATE pedido_venda_itens SET preco = preco * 100;
UPDATE orcamento_itens SET preco = preco * 100;

-- The prices a product had before each change, kept by the database itself
-- whatever changes the price. A sale made offline at the price of its day may
-- arrive after a raise; it is not a discount.
CREATE TABLE produto_precos_anteriores (
    id INTEGER PRIMARY KEY,
    produto_id INTEGER NOT NULL REFERENCES produtos(id) ON DELETE CASCADE,
    preco REAL NOT NULL,
    substituido_em TEXT NOT NULL
);
CREATE INDEX produto_precos_anteriores_produto ON produto_precos_anteriores(produto_id, substituido_em);

CREATE TRIGGER produtos_preco_anterior AFTER UPDATE OF preco ON produtos
WHEN NEW.preco IS NOT OLD.preco
BEGIN
    INSERT INTO produto_precos_anteriores (produto_id, preco, substituido_em)
    VALUES (OLD.id, OLD.preco, strftime('%Y-%m-%dT%H:%M:%S', 'now'));
END;

-- Saving a product looks for another one with the same barcode or GTIN.
CREATE INDEX produtos_codigo_barras ON produtos(codigo_barras);
CREATE INDEX produtos_gtin_ean ON produtos(gtin_ean);

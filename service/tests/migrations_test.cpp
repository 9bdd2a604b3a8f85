// Schema changes: how the migration files are ordered and refused, and the
// conversion of a database that kept money in floating point into integer
// cents and thousandths, with every row and link kept.

#include "service/src/db/database.hpp"
#include "service/src/db/migrations.hpp"
#include "common/testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mervana::service::testing {
namespace {

using mervana::testing::TempDir;

// Checks how embedded files become an ordered list of migrations, and what the later migrations do
// to a database written at an older version. The first tests work on the list alone, either made
// up through fromNames or the service's own. The other two build an old database file with a plain
// SQLite connection: they run the early migrations, record each in schema_migrations and insert
// rows in the old units. That connection must be closed before Database opens the same path and
// brings the schema up to date; the converted rows are then compared with figures worked out by
// hand.
std::vector<Migration> fromNames(const std::vector<EmbeddedFile>& files) {
    return migrationsFrom(EmbeddedFiles{files});
}

TEST(MigrationFilesTest, AreOrderedByTheirNumberWhateverTheirFolder) {
    // Given as 10, 2, 9, so the expected order can only come from sorting, not from the order of
    // the input.
    const std::vector<EmbeddedFile> files = {
        {"0010_compras.sql", "SELECT 10"}, {"0002_produtos.sql", "SELECT 2"}, {"0009_caixa.sql", "SELECT 9"}};
    const auto all = fromNames(files);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].version, 2);
    EXPECT_EQ(all[1].version, 9);
    // The digits are read as decimal despite the leading zeros: 0010 is 10, where an octal reading
    // would make it 8.
    EXPECT_EQ(all[2].version, 10);
    EXPECT_EQ(all[2].name, "0010_compras.sql");
}

TEST(MigrationFilesTest, TwoAreasWithTheSameNumberOrANameWithoutOneStopTheService) {
    const struct {
        const char* name;
        std::vector<EmbeddedFile> files;
        std::vector<std::string> named;  // what the message must name
    } refused[] = {
        {"the same number in two areas", {{"0007_estoque.sql", ""}, {"0007_financeiro.sql", ""}},
         {"0007_estoque.sql", "0007_financeiro.sql"}},
        {"no number", {{"compras.sql", ""}}, {"compras.sql"}},
        {"no underscore after the number", {{"0008-compras.sql", ""}}, {"0008-compras.sql"}},
        {"not SQL", {{"0008_compras.txt", ""}}, {"0008_compras.txt"}},
    };
    for (const auto& c : refused) {
        try {
            // The list returned is of no interest; a refusal has to arrive as a
            // std::runtime_error, and coming back normally counts as a failure.
            fromNames(c.files);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::runtime_error& e) {
            // For a number used twice both files must be named, since either one may be the file
            // to renumber.
            for (const auto& name : c.named)
                EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST(MigrationFilesTest, TheServiceCarriesEveryNumberOnceInOrder) {
    const auto& all = migrations();
    // Stops here on a list that is empty or cut short, which the loop below would pass without
    // checking anything.
    ASSERT_GE(all.size(), 6u);
    // Position i must hold version i + 1, which rules out gaps, repeats and a start other than 1
    // in a single check. The schema version check further down relies on this.
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].version, static_cast<int>(i) + 1) << all[i].name;
}

// A database as the service left it before money was counted in cents.
void writeFloatingPointDatabase(const std::string& path) {
    // The handle lives until the function returns, so the file is complete and closed by the time
    // the caller opens it as a Database.
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // The migrations are run by hand here, so their bookkeeping has to be written by hand too: one
    // row for each version applied.
    db.exec("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)");
    for (const auto& m : migrations()) {
        // Versions 1 to 4 are applied and the rest left for Database. Stopping at the first higher
        // number is enough because the list is in ascending order.
        if (m.version > 4) break;
        db.exec(std::string(m.sql));
        db.exec("INSERT INTO schema_migrations VALUES (" + std::to_string(m.version) + ", '2026-01-01T00:00:00')");
    }
    // Parents come before the rows that point at them. Changing the first product's price from
    // 49.9 to 51.2 leaves the old price in the history, which gives the conversion a history row
    // to work on. The sale is 0.335 x 49.9 = 16.7165, stored as 16.72, and 20 paid leaves 3.28
    // change.
    db.exec(R"SQL(
INSERT INTO unidades (id, nome) VALUES (1, 'Loja');
INSERT INTO depositos (id, unidade_id, nome) VALUES (1, 1, 'Depósito');
INSERT INTO caixas_terminais (id, unidade_id, nome) VALUES (1, 1, 'Caixa 1');
INSERT INTO usuarios (id, nome, usuario, senha_hash, perfil) VALUES (1, 'Ana', 'ana', 'x', 'ADMIN');
INSERT INTO contatos (id, tipo, nome, limite_credito) VALUES (1, 'CLIENTE', 'Bia', 1500.5);
INSERT INTO produtos (id, nome, custo, preco, estoque_minimo) VALUES (1, 'Queijo', 32, 49.9, 2.5);
INSERT INTO produtos (id, nome, custo, preco) VALUES (2, 'Granel', 0.1, 2.675);
UPDATE produtos SET preco = 51.2 WHERE id = 1;
INSERT INTO estoque VALUES (1, 1, 9.665);
INSERT INTO movimentos_estoque (produto_id, deposito_id, tipo, quantidade, saldo_apos, origem, criado_em)
VALUES (1, 1, 'SAIDA', 0.335, 9.665, 'VENDA', '2026-01-02T10:00:00');
INSERT INTO caixa_turnos (id, unidade_id, caixa_terminal_id, aberto_em, valor_abertura, status, valor_fechamento,
                          valor_esperado, fechado_em)
VALUES (1, 1, 1, '2026-01-02T08:00:00', 100, 'FECHADO', 116.82, 116.72, '2026-01-02T18:00:00');
INSERT INTO caixa_movimentos (caixa_id, tipo, valor, criado_em) VALUES (1, 'SANGRIA', 0.1, '2026-01-02T12:00:00');
INSERT INTO vendas (id, unidade_id, forma_pagamento, valor_recebido, troco, subtotal, total, vendido_em, caixa_id,
                    client_operation_id)
VALUES (1, 1, 'DINHEIRO', 20, 3.28, 16.72, 16.72, '2026-01-02T10:00:00', 1, 'op-1');
INSERT INTO venda_itens (venda_id, produto_id, quantidade, preco_unitario, total) VALUES (1, 1, 0.335, 49.9, 16.72);
)SQL");
}

TEST(MoneyMigrationTest, KeepsEveryFigureExactlyInCentsAndThousandths) {
    TempDir dir;
    const std::string path = dir.path() + "/mervana.db";
    writeFloatingPointDatabase(path);
    // Opening the old file is the step under test: the migrations after version 4 have to run
    // before the queries below.
    Database database(path);
    auto db = database.connect();
    // Reads the first column of the first row, so each query has to lead to one row. It uses
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    const auto integer = [&](const std::string& sql) {
        SQLite::Statement q(*db, sql);
        EXPECT_TRUE(q.executeStep()) << sql;
        // The storage class matters as well as the number: SQLite could hold 5120.0 as a float,
        // which compares equal to 5120 but is not the conversion wanted.
        EXPECT_TRUE(q.getColumn(0).isInteger()) << sql << " is stored as " << q.getColumn(0).getText();
        return q.getColumn(0).getInt64();
    };
    const struct {
        const char* sql;
        // Money is the seeded amount times 100 and quantities times 1000: 1500.5 becomes 150050
        // and 9.665 becomes 9665.
        std::int64_t expected;
    } figures[] = {
        {"SELECT limite_credito FROM contatos WHERE id = 1", 150050},
        {"SELECT custo FROM produtos WHERE id = 1", 3200},
        {"SELECT preco FROM produtos WHERE id = 1", 5120},
        {"SELECT estoque_minimo FROM produtos WHERE id = 1", 2500},
        {"SELECT custo FROM produtos WHERE id = 2", 10},
        // A price written with a fraction of a cent goes half up, as written.
        {"SELECT preco FROM produtos WHERE id = 2", 268},
        {"SELECT preco FROM produto_precos_anteriores WHERE produto_id = 1", 4990},
        {"SELECT quantidade FROM estoque WHERE produto_id = 1", 9665},
        {"SELECT quantidade FROM movimentos_estoque", 335},
        {"SELECT saldo_apos FROM movimentos_estoque", 9665},
        {"SELECT valor_abertura FROM caixa_turnos", 10000},
        {"SELECT valor_fechamento FROM caixa_turnos", 11682},
        {"SELECT valor_esperado FROM caixa_turnos", 11672},
        {"SELECT valor FROM caixa_movimentos", 10},
        {"SELECT valor_recebido FROM vendas", 2000},
        {"SELECT troco FROM vendas", 328},
        {"SELECT subtotal FROM vendas", 1672},
        {"SELECT total FROM vendas", 1672},
        {"SELECT quantidade FROM venda_itens", 335},
        {"SELECT preco_unitario FROM venda_itens", 4990},
        {"SELECT total FROM venda_itens", 1672},
    };
    for (const auto& f : figures) EXPECT_EQ(integer(f.sql), f.expected) << f.sql;

    // Links, times and operation ids are kept; a sale is its own record's time.
    EXPECT_EQ(db->execAndGet("SELECT client_operation_id || ' ' || vendido_em || ' ' || registrada_em || ' ' || caixa_id "
                             "FROM vendas")
                  .getString(),
              "op-1 2026-01-02T10:00:00 2026-01-02T10:00:00 1");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM venda_itens i JOIN vendas v ON v.id = i.venda_id"), 1);
    EXPECT_FALSE(SQLite::Statement(*db, "PRAGMA foreign_key_check").executeStep());
    // The price history still follows price changes, in cents.
    db->exec("UPDATE produtos SET preco = 5500 WHERE id = 1");
    // The history keeps the price that was replaced, 5120, and not the new 5500.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM produto_precos_anteriores WHERE produto_id = 1 AND preco = 5120"), 1);
    // Foreign keys are back on: a sale line cannot point at no sale.
    EXPECT_THROW(db->exec("INSERT INTO venda_itens (venda_id, produto_id, quantidade, preco_unitario, total) "
                          "VALUES (99, 1, 1000, 100, 100)"),
                 SQLite::Exception);
    // The highest version equals the number of migrations only because they are numbered from 1
    // without gaps.
    EXPECT_EQ(database.schemaVersion(), static_cast<int>(migrations().size()));
}

// Unit prices and costs stored in cents before they took four decimals.
TEST(UnitValueMigrationTest, LineUnitValuesBecomeTenThousandthsExactlyAndTotalsStay) {
    TempDir dir;
    const std::string path = dir.path() + "/mervana.db";
    {
        // Kept inside its own block so that the connection is closed before Database opens the
        // file.
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)");
        for (const auto& m : migrations()) {
            // Versions 1 to 17 are applied, which leaves 18 and later to run on rows that already
            // exist.
            if (m.version >= 18) break;
            db.exec(std::string(m.sql));
            db.exec("INSERT INTO schema_migrations VALUES (" + std::to_string(m.version) + ", '2026-01-01T00:00:00')");
        }
        // Each line's total is its unit value in cents times the quantity in thousandths, over
        // 1000: 1190 x 3000 / 1000 = 3570, and 2790 x 1500 / 1000 = 4185.
        db.exec(R"SQL(
INSERT INTO unidades (id, nome) VALUES (1, 'Loja');
INSERT INTO depositos (id, unidade_id, nome) VALUES (1, 1, 'Depósito');
INSERT INTO produtos (id, nome, custo, preco) VALUES (1, 'Queijo', 1190, 1890);
INSERT INTO compras (id, unidade_id, deposito_id, subtotal, total, origem, comprado_em)
VALUES (1, 1, 1, 3570, 3570, 'ENTRADA', '2026-01-02T10:00:00');
INSERT INTO compra_itens (compra_id, produto_id, quantidade, custo_unitario, total) VALUES (1, 1, 3000, 1190, 3570);
INSERT INTO pedidos_compra (id, unidade_id, subtotal, total, criado_em) VALUES (1, 1, 1725, 1725, '2026-01-02T10:00:00');
INSERT INTO pedido_compra_itens (pedido_id, produto_id, quantidade, preco, total) VALUES (1, 1, 1500, 1150, 1725);
INSERT INTO pedidos_venda (id, unidade_id, forma_pagamento, subtotal, total, criado_em)
VALUES (1, 1, 'DINHEIRO', 3780, 3780, '2026-01-02T10:00:00');
INSERT INTO pedido_venda_itens (pedido_id, produto_id, quantidade, preco, desconto, total)
VALUES (1, 1, 2000, 1890, 0, 3780);
INSERT INTO orcamentos (id, unidade_id, subtotal, total, criado_em) VALUES (1, 1, 4185, 4185, '2026-01-02T10:00:00');
INSERT INTO orcamento_itens (orcamento_id, produto_id, quantidade, preco, total) VALUES (1, 1, 1500, 2790, 4185);
)SQL");
    }
    Database database(path);
    auto db = database.connect();
    // Joining both columns in one text checks together that the unit value grew a hundredfold,
    // 1190 to 119000, and that the total beside it did not move.
    const struct {
        const char* sql;
        const char* expected;  // unit value (ten-thousandths) : total (cents)
    } lines[] = {
        {"SELECT custo_unitario || ':' || total FROM compra_itens", "119000:3570"},       // R$ 11,90
        {"SELECT preco || ':' || total FROM pedido_compra_itens", "115000:1725"},         // R$ 11,50
        {"SELECT preco || ':' || total FROM pedido_venda_itens", "189000:3780"},          // R$ 18,90
        {"SELECT preco || ':' || total FROM orcamento_itens", "279000:4185"},             // R$ 27,90
        {"SELECT custo || ':' || preco FROM produtos", "1190:1890"},                      // a product's stay in cents
    };
    // Comparing text also catches a change of type, since SQLite would write a floating point
    // value as 119000.0.
    for (const auto& l : lines) EXPECT_EQ(db->execAndGet(l.sql).getString(), l.expected) << l.sql;
}

}  // namespace
}  // namespace mervana::service::testing

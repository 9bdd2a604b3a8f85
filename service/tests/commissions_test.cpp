// The commission report against a hand-made month of sales: what counts
// (completed sales of the unit and period), the two bases, sales paid in
// full only, the rate capped at the maximum and the half cent rounded up.

#include "service/tests/support/service_fixture.hpp"

#include <string>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

class CommissionTest : public ServiceTest {
protected:
    // May 2023, well before the demo's own sales. Days and hours are São
    // Paulo's (UTC-3), the shop's; the stored times are UTC.
    //   Alfa (unit 1, 2.50 %, no maximum):
    //     S1 03/05 PIX 100.00, items cost 2 x 11.90 + 1.5 x 19.99 (29.985 -> 29.99) = 53.79
    //     S2 31/05 23:59:59 PRAZO 50.01, cost 30.00; receivables 25.00 paid, 25.01 open
    //     S3 10/05 cancelled 999.99; S4 01/06 00:00:00 777.77, cost 0
    //   Beta (every unit, 6 % capped at its maximum 5 %):
    //     S5 15/05 DINHEIRO 33.30, cost 40.00 (a loss of 6.70)
    //     S6 01/05 00:00:00 PRAZO 200.00, cost 3 x 20.00; receivable paid, another cancelled
    //     S7 12/05 in unit 2, 500.00
    //   Gama (unit 1, inactive, 1 %): S8 20/05 PIX 10.00, no items.
    //   Delta (unit 1, inactive, no sales) and Rafael Gomes (unit 2) are not listed.
    CommissionTest() {
        exec("INSERT INTO vendedores (id, unidade_id, nome, comissao_pct, comissao_max_pct, ativo) VALUES "
             "(20, 1, 'Alfa', 250, 0, 1), (21, NULL, 'Beta', 600, 500, 1), (22, 1, 'Gama', 100, 0, 0), "
             "(23, 1, 'Delta', 100, 0, 0)");
        sale(1, 20, 1, "PIX", 10000, "CONCLUIDA", "2023-05-03T10:00:00", {{2000, 1190}, {1500, 1999}});
        sale(2, 20, 1, "PRAZO", 5001, "CONCLUIDA", "2023-06-01T02:59:59", {{1000, 3000}});
        sale(3, 20, 1, "PIX", 99999, "CANCELADA", "2023-05-10T10:00:00", {{1000, 100}});
        sale(4, 20, 1, "PIX", 77777, "CONCLUIDA", "2023-06-01T03:00:00", {{1000, 0}});
        sale(5, 21, 1, "DINHEIRO", 3330, "CONCLUIDA", "2023-05-15T12:00:00", {{1000, 4000}});
        sale(6, 21, 1, "PRAZO", 20000, "CONCLUIDA", "2023-05-01T03:00:00", {{3000, 2000}});
        sale(7, 21, 2, "PIX", 50000, "CONCLUIDA", "2023-05-12T12:00:00", {{1000, 100}});
        sale(8, 22, 1, "PIX", 1000, "CONCLUIDA", "2023-05-20T12:00:00", {});
        receivable(2, 2500, "PAGO");
        receivable(2, 2501, "ABERTO");
        receivable(6, 20000, "PAGO");
        receivable(6, 5000, "CANCELADO");
    }

    struct Item {
        int quantity;  // thousandths
        int cost;      // cents
    };

    void sale(int n, int seller, int unit, const std::string& form, int total, const std::string& status,
              const std::string& at, std::initializer_list<Item> items) {
        const std::string id = std::to_string(100000 + n);
        exec("INSERT INTO vendas (id, unidade_id, vendedor_id, cliente_id, forma_pagamento, subtotal, total, status, "
             "origem, vendido_em, registrada_em) VALUES (" +
             id + ", " + std::to_string(unit) + ", " + std::to_string(seller) + ", 1, '" + form + "', " +
             std::to_string(total) + ", " + std::to_string(total) + ", '" + status + "', 'PDV', '" + at + "', '" + at +
             "')");
        for (const auto& item : items)
            exec("INSERT INTO venda_itens (venda_id, produto_id, quantidade, preco_unitario, total, custo_unitario) "
                 "VALUES (" + id + ", 1, " + std::to_string(item.quantity) + ", 0, 0, " + std::to_string(item.cost) +
                 ")");
    }

    void receivable(int n, int value, const std::string& status) {
        exec("INSERT INTO contas_financeiras (unidade_id, tipo, status, descricao, valor, valor_baixado, origem, "
             "origem_id, criado_em) VALUES (1, 'RECEITA', '" + status + "', 'Venda', " + std::to_string(value) + ", " +
             (status == "PAGO" ? std::to_string(value) : "0") + ", 'VENDA', " + std::to_string(100000 + n) +
             ", '2023-05-01T00:00:00')");
    }

    json report(const std::string& query) {
        const auto answer = call("GET", "/vendedores/comissoes?unidade_id=1&" + query, token("financeiro"));
        EXPECT_EQ(answer.status, 200) << query << ": " << answer.text;
        return answer.body;
    }
};

TEST_F(CommissionTest, FiguresOfEachSellerToTheCent) {
    const std::string may = "data_ini=2023-05-01&data_fim=2023-05-31";
    const struct {
        const char* name;
        std::string query;
        const char* seller;
        int vendas;
        double faturamento, lucro, base, pct, comissao;
    } cases[] = {
        // 150.01 x 2.5 % = 3.75025.
        {"on sales", "base=VENDAS&" + may, "Alfa", 2, 150.01, 66.22, 150.01, 2.5, 3.75},
        // 233.30 x 5 % = 11.665: the half cent goes up.
        {"on sales, capped rate", "base=VENDAS&" + may, "Beta", 2, 233.30, 133.30, 233.30, 5, 11.67},
        // 66.22 x 2.5 % = 1.6555.
        {"on profit", "base=LUCRO&" + may, "Alfa", 2, 150.01, 66.22, 66.22, 2.5, 1.66},
        // 133.30 x 5 % = 6.665.
        {"on profit, capped rate", "base=LUCRO&" + may, "Beta", 2, 233.30, 133.30, 133.30, 5, 6.67},
        {"inactive with sales", "base=VENDAS&" + may, "Gama", 1, 10, 10, 10, 1, 0.10},
        // S2 is half paid; S6's receivables are paid or cancelled.
        {"paid only", "base=VENDAS&somente_quitadas=true&" + may, "Alfa", 1, 100, 46.21, 100, 2.5, 2.5},
        {"paid only, all paid", "base=VENDAS&somente_quitadas=true&" + may, "Beta", 2, 233.30, 133.30, 233.30, 5,
         11.67},
        // A loss is no base.
        {"a loss on profit", "base=LUCRO&data_ini=2023-05-15&data_fim=2023-05-15", "Beta", 1, 33.30, -6.70, 0, 5, 0},
        // From the 15th on: S2 and S4; 827.78 x 2.5 % = 20.6945.
        {"open end", "base=VENDAS&data_ini=2023-05-15", "Alfa", 2, 827.78, 797.78, 827.78, 2.5, 20.69},
        // Up to the 1st: S6 at midnight.
        {"open start", "base=VENDAS&data_fim=2023-05-01", "Beta", 1, 200, 140, 200, 5, 10},
        {"no sales", "base=VENDAS&data_fim=2023-05-01", "Alfa", 0, 0, 0, 0, 2.5, 0},
    };
    for (const auto& c : cases) {
        json row;
        for (const auto& r : report(c.query))
            if (r["nome"] == c.seller) row = r;
        ASSERT_FALSE(row.is_null()) << c.name;
        EXPECT_EQ(row["vendas"], c.vendas) << c.name;
        EXPECT_DOUBLE_EQ(row["faturamento"].get<double>(), c.faturamento) << c.name;
        EXPECT_DOUBLE_EQ(row["lucro"].get<double>(), c.lucro) << c.name;
        EXPECT_DOUBLE_EQ(row["valor_base"].get<double>(), c.base) << c.name;
        EXPECT_DOUBLE_EQ(row["comissao_pct"].get<double>(), c.pct) << c.name;
        EXPECT_DOUBLE_EQ(row["comissao"].get<double>(), c.comissao) << c.name;
    }
}

TEST_F(CommissionTest, TheDemoSalesEarnOnTheirProfitNotTheirRevenue) {
    // The demo's newest sale of Loja Centro (sale 1, Marcos Oliveira): a
    // coffee at 18,90 costing 11,90 and a feijão at 8,49 costing 5,80, so
    // 27,39 sold for a profit of 9,69. Moved to a month of its own.
    exec("UPDATE vendas SET vendido_em = '2022-01-10T10:00:00' WHERE id = 1");
    json row;
    for (const auto& r : report("base=LUCRO&data_ini=2022-01-01&data_fim=2022-01-31"))
        if (r["nome"] == "Marcos Oliveira") row = r;
    ASSERT_FALSE(row.is_null());
    EXPECT_EQ(row["vendas"], 1);
    EXPECT_DOUBLE_EQ(row["faturamento"].get<double>(), 27.39);
    EXPECT_DOUBLE_EQ(row["lucro"].get<double>(), 9.69);
    EXPECT_DOUBLE_EQ(row["valor_base"].get<double>(), 9.69);
    // No demo sale's item is left without its cost.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM venda_itens WHERE venda_id < 100000 AND custo_unitario = 0"), 0);
}

TEST_F(CommissionTest, ListsTheUnitsActiveSellersAndAnyoneWhoSoldByName) {
    std::string names;
    for (const auto& r : report("base=VENDAS&data_ini=2023-05-01&data_fim=2023-05-31"))
        names += r["nome"].get<std::string>() + ";";
    EXPECT_EQ(names, "Alfa;Beta;Gama;Juliana Castro;Marcos Oliveira;Patrícia Alves;");
}

TEST_F(CommissionTest, BadParametersAreRefused) {
    for (const char* query : {"base=MARGEM", "data_ini=2023-13-01", "data_ini=2023-05-31&data_fim=2023-05-01",
                              "somente_quitadas=sim"}) {
        const auto answer = call("GET", std::string("/vendedores/comissoes?unidade_id=1&") + query, token("financeiro"));
        EXPECT_EQ(answer.status, 400) << query << ": " << answer.text;
    }
}

}  // namespace
}  // namespace mervana::service::testing

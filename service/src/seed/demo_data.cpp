/*
 * Builds the demo company with plain inserts, then gives it stock and a week of sales that agree
 * with each other. Rows refer to one another by fixed ids, so units come before deposits and
 * tills, and those before products and sales. pastSale() derives each sale from its number alone;
 * the opening stock, the sale rows and the stock movements all rest on it and so see the same
 * sales. The demo users are a separate step that needs units 1 and 2 in place.
 */
#include "service/src/seed/demo_data.hpp"

#include "service/src/core/money.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/stock/stock.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

namespace mervana::service {
namespace {

// A row of the demo catalogue, with cost and price in cents. It has no id: its place in kProducts,
// counted from 1, is the product id.
struct DemoProduct {
    const char* nome;
    const char* categoria;
    const char* unidade;
    Cents custo;
    Cents preco;
};

// The order matters, as code that has an id reads kProducts[id - 1]. The past sales draw from ids
// 1 to 48, which leaves out the last two rows, the service among them; it has no stock to take, so
// it must stay beyond 48.
constexpr DemoProduct kProducts[] = {
    {"Café torrado 500 g", "Mercearia", "UN", 1190, 1890},     {"Açúcar cristal 1 kg", "Mercearia", "UN", 320, 499},
    {"Arroz tipo 1 5 kg", "Mercearia", "UN", 1950, 2790},      {"Feijão carioca 1 kg", "Mercearia", "UN", 580, 849},
    {"Óleo de soja 900 ml", "Mercearia", "UN", 510, 749},      {"Macarrão espaguete 500 g", "Mercearia", "UN", 260, 429},
    {"Farinha de trigo 1 kg", "Mercearia", "UN", 340, 519},    {"Sal refinado 1 kg", "Mercearia", "UN", 120, 249},
    {"Leite integral 1 L", "Laticínios", "UN", 390, 579},      {"Queijo muçarela", "Laticínios", "KG", 3200, 4990},
    {"Manteiga 200 g", "Laticínios", "UN", 840, 1290},         {"Iogurte natural 170 g", "Laticínios", "UN", 190, 329},
    {"Requeijão 200 g", "Laticínios", "UN", 520, 849},         {"Pão francês", "Padaria", "KG", 900, 1690},
    {"Pão de forma", "Padaria", "UN", 610, 949},               {"Bolo de fubá", "Padaria", "UN", 800, 1500},
    {"Biscoito cream cracker", "Padaria", "UN", 290, 479},     {"Refrigerante cola 2 L", "Bebidas", "UN", 650, 1099},
    {"Água mineral 500 ml", "Bebidas", "UN", 90, 250},        {"Suco de laranja 1 L", "Bebidas", "UN", 620, 990},
    {"Cerveja lata 350 ml", "Bebidas", "UN", 280, 449},        {"Café solúvel 100 g", "Bebidas", "UN", 980, 1590},
    {"Detergente 500 ml", "Limpeza", "UN", 170, 299},          {"Sabão em pó 1 kg", "Limpeza", "UN", 990, 1549},
    {"Água sanitária 2 L", "Limpeza", "UN", 410, 699},         {"Esponja dupla face", "Limpeza", "UN", 80, 199},
    {"Papel higiênico 12 rolos", "Limpeza", "UN", 1350, 2190}, {"Desinfetante 2 L", "Limpeza", "UN", 630, 1049},
    {"Sabonete 85 g", "Higiene", "UN", 130, 249},              {"Creme dental 90 g", "Higiene", "UN", 290, 499},
    {"Xampu 350 ml", "Higiene", "UN", 870, 1490},              {"Desodorante aerosol", "Higiene", "UN", 820, 1390},
    {"Escova de dentes", "Higiene", "UN", 310, 599},           {"Banana prata", "Hortifrúti", "KG", 350, 649},
    {"Maçã gala", "Hortifrúti", "KG", 620, 1090},              {"Tomate", "Hortifrúti", "KG", 480, 849},
    {"Batata inglesa", "Hortifrúti", "KG", 320, 599},          {"Cebola", "Hortifrúti", "KG", 300, 549},
    {"Alface crespa", "Hortifrúti", "UN", 150, 349},           {"Ovos brancos dúzia", "Mercearia", "CX", 790, 1290},
    {"Frango inteiro", "Açougue", "KG", 980, 1490},            {"Carne moída", "Açougue", "KG", 2700, 3990},
    {"Linguiça toscana", "Açougue", "KG", 1750, 2690},         {"Presunto fatiado", "Frios", "KG", 2400, 3690},
    {"Mortadela fatiada", "Frios", "KG", 1200, 1990},          {"Pilha AA (par)", "Utilidades", "PAR", 560, 990},
    {"Vela comum (pacote)", "Utilidades", "UN", 320, 590},     {"Fósforo (maço)", "Utilidades", "UN", 210, 399},
    {"Saco de lixo 50 L", "Utilidades", "UN", 690, 1149},      {"Entrega em domicílio", "Serviços", "UN", 0, 800},
};

void exec(SQLite::Database& db, const std::string& sql) { db.exec(sql); }

// The past sales, one every seven hours back from now: Loja Shopping's every
// third, Loja Centro's the others, each selling two products from the
// store's first deposit.
constexpr int kPastSales = 24;
// One generated sale. Quantities are in thousandths of the product's unit, so 1000 is one piece or
// one kilo.
struct PastSale {
    int unit;
    int deposit;
    std::array<std::pair<int, Thousandths>, 2> lines;  // product, quantity
};
// For n = 2 the unit is 2 and the deposit 3; the lines are product 1 + 10 % 48 = 11 with 3000 and
// product 1 + 25 % 48 = 26 with 1000. The two products of a sale never coincide: n * 5 and n * 11
// + 3 differ by 6n + 3, which is odd and so no multiple of 48.
PastSale pastSale(int n) {
    const int unit = n % 3 == 2 ? 2 : 1;
    return {unit, unit == 1 ? 1 : 3, {{{1 + (n * 5) % 48, (1 + n % 3) * 1000}, {1 + (n * 11 + 3) % 48, 1000}}}};
}

// What the past sales took from a product in a deposit: the opening stock
// carried it, so the balance after them is the one the stock views show.
Thousandths pastSold(int product, int deposit) {
    // Product 11 in deposit 3 is in sale 2 with 3000 and in sale 5 with 1000, so the sum is 4000.
    // Deposits 2 and 4 give 0, as no past sale uses them.
    Thousandths sold = 0;
    for (int n = 0; n < kPastSales; ++n) {
        const auto sale = pastSale(n);
        for (const auto& [p, quantity] : sale.lines)
            if (p == product && sale.deposit == deposit) sold += quantity;
    }
    return sold;
}

}  // namespace

void seedDemoCompany(SQLite::Database& db) {
    exec(db,
         "INSERT INTO empresa (id, nome_fantasia, razao_social, documento, telefone, email, endereco, cidade, uf, cep) "
         "VALUES (1, 'Mercadinho Bom Preço', 'Bom Preço Comércio de Alimentos Ltda', '12.345.678/0001-90', "
         "'(11) 3456-7890', 'contato@bompreco.com.br', 'Rua das Flores, 120 - Centro', 'São Paulo', 'SP', '01010-000')");
    // Ids are given here because the code below uses them as numbers: sales take deposit 1 and
    // till 1 in unit 1, deposit 3 and till 3 in unit 2.
    exec(db, "INSERT INTO unidades (id, nome, endereco) VALUES (1, 'Loja Centro', 'Rua das Flores, 120'), "
             "(2, 'Loja Shopping', 'Av. Paulista, 900 - Loja 12')");
    exec(db, "INSERT INTO depositos (id, unidade_id, nome) VALUES (1, 1, 'Depósito principal'), (2, 1, 'Prateleira da loja'), "
             "(3, 2, 'Depósito principal'), (4, 2, 'Estoque reserva')");
    exec(db, "INSERT INTO caixas_terminais (id, unidade_id, nome) VALUES (1, 1, 'Caixa 1'), (2, 1, 'Caixa 2'), (3, 2, 'Caixa 1')");

    // The eight clients come before the suppliers because the past sales on account point at
    // client ids by number, counted from the start of this list.
    exec(db, "INSERT INTO contatos (tipo, nome, tipo_pessoa, documento, email, telefone, cidade, uf) VALUES "
             "('CLIENTE', 'Ana Souza', 'FISICA', '123.456.789-09', 'ana.souza@example.com', '(11) 98888-1111', 'São Paulo', 'SP'),"
             "('CLIENTE', 'Bruno Lima', 'FISICA', '987.654.321-00', 'bruno.lima@example.com', '(11) 97777-2222', 'São Paulo', 'SP'),"
             "('CLIENTE', 'Carla Mendes', 'FISICA', '', 'carla@example.com', '(11) 96666-3333', 'Osasco', 'SP'),"
             "('CLIENTE', 'Diego Ferreira', 'FISICA', '', '', '(11) 95555-4444', 'Guarulhos', 'SP'),"
             "('CLIENTE', 'Restaurante Sabor Caseiro', 'JURIDICA', '22.333.444/0001-81', 'compras@saborcaseiro.com.br', '(11) 3333-4444', 'São Paulo', 'SP'),"
             "('CLIENTE', 'Elisa Rocha', 'FISICA', '', 'elisa.rocha@example.com', '', 'São Paulo', 'SP'),"
             "('CLIENTE', 'Fábio Nunes', 'FISICA', '', '', '(11) 94444-5555', 'Santo André', 'SP'),"
             "('CLIENTE', 'Padaria Pão Quente', 'JURIDICA', '33.444.555/0001-81', 'padaria@paoquente.com.br', '(11) 3222-1111', 'São Paulo', 'SP'),"
             "('FORNECEDOR', 'Distribuidora Alimentos SP', 'JURIDICA', '44.555.666/0001-81', 'vendas@distsp.com.br', '(11) 3111-2222', 'São Paulo', 'SP'),"
             "('FORNECEDOR', 'Laticínios Serra Verde', 'JURIDICA', '55.666.777/0001-81', 'pedidos@serraverde.com.br', '(35) 3222-3333', 'Poços de Caldas', 'MG'),"
             "('FORNECEDOR', 'Limpa Tudo Atacado', 'JURIDICA', '66.777.888/0001-81', 'comercial@limpatudo.com.br', '(11) 3444-5555', 'Barueri', 'SP'),"
             "('FORNECEDOR', 'Hortifrúti Ceasa', 'JURIDICA', '77.888.999/0001-81', 'ceasa@hortifruti.com.br', '(11) 3666-7777', 'São Paulo', 'SP')");
    // Repeated documents are found by their digits.
    exec(db, "UPDATE contatos SET documento_digitos = REPLACE(REPLACE(REPLACE(documento, '.', ''), '-', ''), '/', '')");
    // Commission and discount limits in hundredths of a percent, the limit
    // on account in cents.
    exec(db, "INSERT INTO vendedores (unidade_id, nome, comissao_pct, comissao_max_pct, desconto_max_pct, "
             "limite_venda_prazo, permite_venda_prazo) VALUES "
             "(1, 'Marcos Oliveira', 250, 500, 1000, 500000, 1), (1, 'Juliana Castro', 300, 500, 1000, 500000, 1), "
             "(2, 'Rafael Gomes', 250, 500, 1000, 500000, 1), (NULL, 'Patrícia Alves', 150, 300, 500, 0, 0)");

    Sql sql(db);
    // Opening stock is booked before the oldest past sale, and every past
    // sale books its movements, so each balance is the sum of its movements.
    const std::string opening = storedTimeFromNow(-std::chrono::hours(24 * 8));
    int id = 1;
    for (const auto& p : kProducts) {
        // Made a std::string so that the text is compared; two `const char*` would compare
        // addresses.
        const bool service = std::string(p.categoria) == "Serviços";
        char code[16], barcode[16];
        std::snprintf(code, sizeof code, "P%04d", id);
        // Six fixed digits and the id padded to seven make 13, which fits the buffer with its
        // closing null: id 1 gives 7891000000001.
        std::snprintf(barcode, sizeof barcode, "789100%07d", id);
        // Minimum and maximum stock are in thousandths like the quantities: 10 and 200 units.
        sql.run("INSERT INTO produtos (id, tipo_cadastro, codigo, codigo_barras, nome, categoria, unidade, custo, preco, "
                "estoque_minimo, estoque_maximo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 10000, 200000)",
                id, service ? "SERVICO" : "PRODUTO", code, service ? "" : barcode, p.nome, p.categoria, p.unidade,
                p.custo, p.preco);
        if (!service) {
            for (int deposit = 1; deposit <= 4; ++deposit) {
                // A few products run low so the critical stock views have something to show.
                const int units = (id % 9 == 0) ? 4 : 20 + (id * 7 + deposit * 13) % 80;
                // What the sales will take is added on top, so `units` is what remains once they
                // are booked. Product 11 in deposit 3 has units = 20 + (77 + 39) % 80 = 56 and
                // pastSold() = 4000, so it opens with 60000 and ends at 56000. An id divisible by
                // 9 ends at 4 units, under the minimum of 10; the others end between 20 and 99.
                moveStock(sql, StockMove{id, deposit, StockDirection::In, units * 1000 + pastSold(id, deposit),
                                         stock_origin::kOpening, std::nullopt, std::nullopt, "", opening});
            }
        }
        ++id;
    }

    // Past sales over the last week.
    static constexpr std::array<const char*, 4> kForms = {"DINHEIRO", "PIX", "CARTAO", "PRAZO"};
    std::vector<std::pair<std::int64_t, std::string>> booked;  // sale and its time, newest first
    for (int n = 0; n < kPastSales; ++n) {
        const auto [unit, deposit, lines] = pastSale(n);
        const std::string form = kForms[n % 4];
        Cents total = 0;
        // Sale 2 is 3 of product 11 at 1290 and 1 of product 26 at 199: 3870 + 199 = 4069 cents.
        for (const auto& [product, quantity] : lines) total += lineTotal(kProducts[product - 1].preco, quantity);
        // The oldest sale, n = 23, lies 161 hours back, inside the 192 hours of the opening stock.
        // Many more sales or a wider gap would need an earlier opening.
        const std::string when = storedTimeFromNow(-std::chrono::hours(n * 7));
        // No discount is given, so subtotal, total and amount received are one figure and the
        // change is 0. Only a PRAZO sale names a client, and as its n % 4 is 3, 1 + n % 8 comes to
        // 4 or 8. In unit 1 an even n has seller 1 and an odd n seller 2; unit 2 has seller 3.
        const auto saleId = sql.insert(
            "INSERT INTO vendas (unidade_id, deposito_id, caixa_terminal_id, cliente_id, vendedor_id, forma_pagamento, "
            "valor_recebido, troco, subtotal, total, status, origem, vendido_em, registrada_em) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, 'CONCLUIDA', 'PDV', ?, ?)",
            unit, deposit, unit == 1 ? 1 : 3, form == "PRAZO" ? std::optional(1 + n % 8) : std::nullopt,
            unit == 1 ? 1 + n % 2 : 3, form, total, total, total, when, when);
        // Each item at the product's cost, as the counter books it: the
        // commission report's profit is the price less this cost.
        for (const auto& [product, quantity] : lines)
            sql.run("INSERT INTO venda_itens (venda_id, produto_id, quantidade, preco_unitario, custo_unitario, total) "
                    "VALUES (?, ?, ?, ?, ?, ?)",
                    saleId, product, quantity, kProducts[product - 1].preco, kProducts[product - 1].custo,
                    lineTotal(kProducts[product - 1].preco, quantity));
        // Added in the order of n, so booked[n] is sale n, which the stock loop below relies on.
        booked.emplace_back(saleId, when);
    }
    // Their stock leaves oldest first, so each movement's balance after it
    // reads in the order the sales were made.
    for (int n = kPastSales - 1; n >= 0; --n) {
        // Worked out again from n, and the same as when the sale was stored. Product 11 in deposit
        // 3 goes from 60000 to 59000 with sale 5, then to 56000 with sale 2, the newer one.
        const auto sale = pastSale(n);
        for (const auto& [product, quantity] : sale.lines)
            moveStock(sql, StockMove{product, sale.deposit, StockDirection::Out, quantity, stock_origin::kSale,
                                     booked[n].first, std::nullopt, "", booked[n].second});
    }
}

void seedDemoUsers(SQLite::Database& db, const std::string& passwordHash) {
    // `todas` goes into acesso_todas_unidades: true for the GERENTE and FINANCEIRO profiles, false
    // for the three that stay in their own unit.
    const struct { const char* nome; const char* usuario; const char* perfil; int unidade; bool todas; } users[] = {
        {"Gabriela Martins", "gerente", "GERENTE", 1, true},
        {"Carlos Pereira", "caixa", "CAIXA", 1, false},
        {"Vanessa Ribeiro", "vendedor", "VENDEDOR", 1, false},
        {"Eduardo Santos", "estoquista", "ESTOQUISTA", 2, false},
        {"Fernanda Costa", "financeiro", "FINANCEIRO", 1, true},
    };
    Sql sql(db);
    for (const auto& u : users)
        sql.run("INSERT INTO usuarios (nome, usuario, senha_hash, perfil, unidade_id, acesso_todas_unidades) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                u.nome, u.usuario, passwordHash, u.perfil, u.unidade, u.todas);
}

}  // namespace mervana::service

#include "service/src/seed/demo_data.hpp"

#include <array>
#include <cstdio>

namespace mervana::service {
namespace {

struct DemoProduct {
    const char* nome;
    const char* categoria;
    const char* unidade;
    double custo;
    double preco;
};

constexpr DemoProduct kProducts[] = {
    {"Café torrado 500 g", "Mercearia", "UN", 11.90, 18.90},     {"Açúcar cristal 1 kg", "Mercearia", "UN", 3.20, 4.99},
    {"Arroz tipo 1 5 kg", "Mercearia", "UN", 19.50, 27.90},      {"Feijão carioca 1 kg", "Mercearia", "UN", 5.80, 8.49},
    {"Óleo de soja 900 ml", "Mercearia", "UN", 5.10, 7.49},      {"Macarrão espaguete 500 g", "Mercearia", "UN", 2.60, 4.29},
    {"Farinha de trigo 1 kg", "Mercearia", "UN", 3.40, 5.19},    {"Sal refinado 1 kg", "Mercearia", "UN", 1.20, 2.49},
    {"Leite integral 1 L", "Laticínios", "UN", 3.90, 5.79},      {"Queijo muçarela", "Laticínios", "KG", 32.00, 49.90},
    {"Manteiga 200 g", "Laticínios", "UN", 8.40, 12.90},         {"Iogurte natural 170 g", "Laticínios", "UN", 1.90, 3.29},
    {"Requeijão 200 g", "Laticínios", "UN", 5.20, 8.49},         {"Pão francês", "Padaria", "KG", 9.00, 16.90},
    {"Pão de forma", "Padaria", "UN", 6.10, 9.49},               {"Bolo de fubá", "Padaria", "UN", 8.00, 15.00},
    {"Biscoito cream cracker", "Padaria", "UN", 2.90, 4.79},     {"Refrigerante cola 2 L", "Bebidas", "UN", 6.50, 10.99},
    {"Água mineral 500 ml", "Bebidas", "UN", 0.90, 2.50},        {"Suco de laranja 1 L", "Bebidas", "UN", 6.20, 9.90},
    {"Cerveja lata 350 ml", "Bebidas", "UN", 2.80, 4.49},        {"Café solúvel 100 g", "Bebidas", "UN", 9.80, 15.90},
    {"Detergente 500 ml", "Limpeza", "UN", 1.70, 2.99},          {"Sabão em pó 1 kg", "Limpeza", "UN", 9.90, 15.49},
    {"Água sanitária 2 L", "Limpeza", "UN", 4.10, 6.99},         {"Esponja dupla face", "Limpeza", "UN", 0.80, 1.99},
    {"Papel higiênico 12 rolos", "Limpeza", "UN", 13.50, 21.90}, {"Desinfetante 2 L", "Limpeza", "UN", 6.30, 10.49},
    {"Sabonete 85 g", "Higiene", "UN", 1.30, 2.49},              {"Creme dental 90 g", "Higiene", "UN", 2.90, 4.99},
    {"Xampu 350 ml", "Higiene", "UN", 8.70, 14.90},              {"Desodorante aerosol", "Higiene", "UN", 8.20, 13.90},
    {"Escova de dentes", "Higiene", "UN", 3.10, 5.99},           {"Banana prata", "Hortifrúti", "KG", 3.50, 6.49},
    {"Maçã gala", "Hortifrúti", "KG", 6.20, 10.90},              {"Tomate", "Hortifrúti", "KG", 4.80, 8.49},
    {"Batata inglesa", "Hortifrúti", "KG", 3.20, 5.99},          {"Cebola", "Hortifrúti", "KG", 3.00, 5.49},
    {"Alface crespa", "Hortifrúti", "UN", 1.50, 3.49},           {"Ovos brancos dúzia", "Mercearia", "CX", 7.90, 12.90},
    {"Frango inteiro", "Açougue", "KG", 9.80, 14.90},            {"Carne moída", "Açougue", "KG", 27.00, 39.90},
    {"Linguiça toscana", "Açougue", "KG", 17.50, 26.90},         {"Presunto fatiado", "Frios", "KG", 24.00, 36.90},
    {"Mortadela fatiada", "Frios", "KG", 12.00, 19.90},          {"Pilha AA (par)", "Utilidades", "PAR", 5.60, 9.90},
    {"Vela comum (pacote)", "Utilidades", "UN", 3.20, 5.90},     {"Fósforo (maço)", "Utilidades", "UN", 2.10, 3.99},
    {"Saco de lixo 50 L", "Utilidades", "UN", 6.90, 11.49},      {"Entrega em domicílio", "Serviços", "UN", 0.00, 8.00},
};

void exec(SQLite::Database& db, const std::string& sql) { db.exec(sql); }

}  // namespace

void seedDemoCompany(SQLite::Database& db) {
    exec(db,
         "INSERT INTO empresa (id, nome_fantasia, razao_social, documento, telefone, email, endereco, cidade, uf, cep) "
         "VALUES (1, 'Mercadinho Bom Preço', 'Bom Preço Comércio de Alimentos Ltda', '12.345.678/0001-90', "
         "'(11) 3456-7890', 'contato@bompreco.com.br', 'Rua das Flores, 120 - Centro', 'São Paulo', 'SP', '01010-000')");
    exec(db, "INSERT INTO unidades (id, nome, endereco) VALUES (1, 'Loja Centro', 'Rua das Flores, 120'), "
             "(2, 'Loja Shopping', 'Av. Paulista, 900 - Loja 12')");
    exec(db, "INSERT INTO depositos (id, unidade_id, nome) VALUES (1, 1, 'Depósito principal'), (2, 1, 'Prateleira da loja'), "
             "(3, 2, 'Depósito principal'), (4, 2, 'Estoque reserva')");
    exec(db, "INSERT INTO caixas_terminais (id, unidade_id, nome) VALUES (1, 1, 'Caixa 1'), (2, 1, 'Caixa 2'), (3, 2, 'Caixa 1')");

    exec(db, "INSERT INTO contatos (tipo, nome, tipo_pessoa, documento, email, telefone, cidade, uf) VALUES "
             "('CLIENTE', 'Ana Souza', 'F', '123.456.789-09', 'ana.souza@example.com', '(11) 98888-1111', 'São Paulo', 'SP'),"
             "('CLIENTE', 'Bruno Lima', 'F', '987.654.321-00', 'bruno.lima@example.com', '(11) 97777-2222', 'São Paulo', 'SP'),"
             "('CLIENTE', 'Carla Mendes', 'F', '', 'carla@example.com', '(11) 96666-3333', 'Osasco', 'SP'),"
             "('CLIENTE', 'Diego Ferreira', 'F', '', '', '(11) 95555-4444', 'Guarulhos', 'SP'),"
             "('CLIENTE', 'Restaurante Sabor Caseiro', 'J', '22.333.444/0001-55', 'compras@saborcaseiro.com.br', '(11) 3333-4444', 'São Paulo', 'SP'),"
             "('CLIENTE', 'Elisa Rocha', 'F', '', 'elisa.rocha@example.com', '', 'São Paulo', 'SP'),"
             "('CLIENTE', 'Fábio Nunes', 'F', '', '', '(11) 94444-5555', 'Santo André', 'SP'),"
             "('CLIENTE', 'Padaria Pão Quente', 'J', '33.444.555/0001-66', 'padaria@paoquente.com.br', '(11) 3222-1111', 'São Paulo', 'SP'),"
             "('FORNECEDOR', 'Distribuidora Alimentos SP', 'J', '44.555.666/0001-77', 'vendas@distsp.com.br', '(11) 3111-2222', 'São Paulo', 'SP'),"
             "('FORNECEDOR', 'Laticínios Serra Verde', 'J', '55.666.777/0001-88', 'pedidos@serraverde.com.br', '(35) 3222-3333', 'Poços de Caldas', 'MG'),"
             "('FORNECEDOR', 'Limpa Tudo Atacado', 'J', '66.777.888/0001-99', 'comercial@limpatudo.com.br', '(11) 3444-5555', 'Barueri', 'SP'),"
             "('FORNECEDOR', 'Hortifrúti Ceasa', 'J', '77.888.999/0001-00', 'ceasa@hortifruti.com.br', '(11) 3666-7777', 'São Paulo', 'SP')");
    exec(db, "INSERT INTO vendedores (unidade_id, nome, comissao_percentual) VALUES "
             "(1, 'Marcos Oliveira', 2.5), (1, 'Juliana Castro', 3), (2, 'Rafael Gomes', 2.5), (NULL, 'Patrícia Alves', 1.5)");

    SQLite::Statement product(db,
                              "INSERT INTO produtos (id, tipo_cadastro, codigo, codigo_barras, nome, categoria, unidade, "
                              "custo, preco, estoque_minimo, estoque_maximo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 10, 200)");
    SQLite::Statement stock(db, "INSERT INTO estoque (produto_id, deposito_id, quantidade) VALUES (?, ?, ?)");
    SQLite::Statement movement(db,
                               "INSERT INTO movimentos_estoque (produto_id, deposito_id, tipo, quantidade, saldo_apos, "
                               "origem, criado_em) VALUES (?, ?, 'ENTRADA', ?, ?, 'ESTOQUE_INICIAL', strftime('%Y-%m-%dT%H:%M:%S','now'))");
    int id = 1;
    for (const auto& p : kProducts) {
        const bool service = std::string(p.categoria) == "Serviços";
        char code[16], barcode[16];
        std::snprintf(code, sizeof code, "P%04d", id);
        std::snprintf(barcode, sizeof barcode, "789100%07d", id);
        product.bind(1, id);
        product.bind(2, service ? "SERVICO" : "PRODUTO");
        product.bind(3, code);
        product.bind(4, service ? "" : barcode);
        product.bind(5, p.nome);
        product.bind(6, p.categoria);
        product.bind(7, p.unidade);
        product.bind(8, p.custo);
        product.bind(9, p.preco);
        product.exec();
        product.reset();
        if (!service) {
            for (int deposit = 1; deposit <= 4; ++deposit) {
                // A few products run low so the critical stock views have something to show.
                const double quantity = (id % 9 == 0) ? 4 : 20 + (id * 7 + deposit * 13) % 80;
                stock.bind(1, id);
                stock.bind(2, deposit);
                stock.bind(3, quantity);
                stock.exec();
                stock.reset();
                movement.bind(1, id);
                movement.bind(2, deposit);
                movement.bind(3, quantity);
                movement.bind(4, quantity);
                movement.exec();
                movement.reset();
            }
        }
        ++id;
    }

    // Past sales over the last week, already counted in the stock above.
    SQLite::Statement sale(db,
                           "INSERT INTO vendas (unidade_id, deposito_id, caixa_terminal_id, cliente_id, vendedor_id, "
                           "forma_pagamento, valor_recebido, troco, subtotal, total, status, origem, vendido_em) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, 'CONCLUIDA', 'PDV', "
                           "strftime('%Y-%m-%dT%H:%M:%S', 'now', ?))");
    SQLite::Statement line(db, "INSERT INTO venda_itens (venda_id, produto_id, quantidade, preco_unitario, total) "
                               "SELECT ?, id, ?, preco, round(? * preco, 2) FROM produtos WHERE id = ?");
    static constexpr std::array<const char*, 4> kForms = {"DINHEIRO", "PIX", "CARTAO", "PRAZO"};
    for (int n = 0; n < 24; ++n) {
        const int unit = n % 3 == 2 ? 2 : 1;
        const int productA = 1 + (n * 5) % 48, productB = 1 + (n * 11 + 3) % 48;
        const double qa = 1 + n % 3, qb = 1;
        const std::string form = kForms[n % 4];
        SQLite::Statement prices(db, "SELECT (SELECT preco FROM produtos WHERE id = ?) * ? + (SELECT preco FROM produtos WHERE id = ?) * ?");
        prices.bind(1, productA);
        prices.bind(2, qa);
        prices.bind(3, productB);
        prices.bind(4, qb);
        prices.executeStep();
        const double total = static_cast<double>(static_cast<long long>(prices.getColumn(0).getDouble() * 100 + 0.5)) / 100;
        sale.bind(1, unit);
        sale.bind(2, unit == 1 ? 1 : 3);
        sale.bind(3, unit == 1 ? 1 : 3);
        if (form == "PRAZO") sale.bind(4, 1 + n % 8); else sale.bind(4);
        sale.bind(5, unit == 1 ? 1 + n % 2 : 3);
        sale.bind(6, form);
        sale.bind(7, total);
        sale.bind(8, total);
        sale.bind(9, total);
        sale.bind(10, "-" + std::to_string(n * 7) + " hours");
        sale.exec();
        sale.reset();
        const auto saleId = db.getLastInsertRowid();
        for (const auto& [product, quantity] : {std::pair{productA, qa}, std::pair{productB, qb}}) {
            line.bind(1, saleId);
            line.bind(2, quantity);
            line.bind(3, quantity);
            line.bind(4, product);
            line.exec();
            line.reset();
        }
    }
}

void seedDemoUsers(SQLite::Database& db, const std::string& passwordHash) {
    SQLite::Statement user(db,
                           "INSERT INTO usuarios (nome, usuario, senha_hash, perfil, unidade_id, acesso_todas_unidades) "
                           "VALUES (?, ?, ?, ?, ?, ?)");
    const struct { const char* nome; const char* usuario; const char* perfil; int unidade; bool todas; } users[] = {
        {"Gabriela Martins", "gerente", "GERENTE", 1, true},
        {"Carlos Pereira", "caixa", "CAIXA", 1, false},
        {"Vanessa Ribeiro", "vendedor", "VENDEDOR", 1, false},
        {"Eduardo Santos", "estoquista", "ESTOQUISTA", 2, false},
        {"Fernanda Costa", "financeiro", "FINANCEIRO", 1, true},
    };
    for (const auto& u : users) {
        user.bind(1, u.nome);
        user.bind(2, u.usuario);
        user.bind(3, passwordHash);
        user.bind(4, u.perfil);
        user.bind(5, u.unidade);
        user.bind(6, u.todas ? 1 : 0);
        user.exec();
        user.reset();
    }
}

}  // namespace mervana::service

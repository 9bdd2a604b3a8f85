#include "service/src/sales/record_sale.hpp"

#include "service/src/cash/shifts.hpp"
#include "service/src/core/fields.hpp"
#include "service/src/db/database.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace mervana::service {
namespace {

// How long a sale made offline may take to arrive and still be sold at a
// price the catalogue has replaced since (see undiscountedPrice).
constexpr const char* kOfflinePriceWindow = "-30 days";

struct Item {
    std::int64_t productId;
    double quantity;
    double price;
    double listPrice;  // the catalogue's price now
    std::string name;
    bool stocked;
};

// The answer of a recorded sale, the same the first time and on a replay.
nlohmann::json saleAnswer(SQLite::Database& db, std::int64_t saleId) {
    SQLite::Statement q(db, "SELECT id, total, troco, valor_recebido, status, client_operation_id FROM vendas WHERE id = ?");
    q.bind(1, saleId);
    q.executeStep();
    return {{"venda_id", q.getColumn(0).getInt64()},
            {"total", q.getColumn(1).getDouble()},
            {"troco", q.getColumn(2).getDouble()},
            {"valor_recebido", q.getColumn(3).getDouble()},
            {"status", q.getColumn(4).getString()},
            {"client_operation_id", q.getColumn(5).isNull() ? nlohmann::json(nullptr) : nlohmann::json(q.getColumn(5).getString())}};
}

struct RecordedSale {
    std::int64_t id;
    std::int64_t unit;
};

std::optional<RecordedSale> recordedOperation(SQLite::Database& db, const std::string& operation) {
    SQLite::Statement q(db, "SELECT id, unidade_id FROM vendas WHERE client_operation_id = ?");
    q.bind(1, operation);
    if (!q.executeStep()) return std::nullopt;
    return RecordedSale{q.getColumn(0).getInt64(), q.getColumn(1).getInt64()};
}

// Whether a row of the table with this id belongs to the unit.
bool ofUnit(SQLite::Database& db, const char* table, std::int64_t id, std::int64_t unit) {
    SQLite::Statement q(db, std::string("SELECT 1 FROM ") + table + " WHERE id = ? AND unidade_id = ?");
    q.bind(1, id);
    q.bind(2, unit);
    return q.executeStep();
}

std::int64_t chooseDeposit(SQLite::Database& db, std::int64_t requested, std::int64_t unit) {
    if (requested != 0) {
        if (!ofUnit(db, "depositos", requested, unit))
            throw ApiError(422, "O depósito informado não pertence à unidade da venda.");
        return requested;
    }
    // No deposit chosen: the unit's first active one.
    SQLite::Statement q(db, "SELECT id FROM depositos WHERE unidade_id = ? AND ativo = 1 ORDER BY id LIMIT 1");
    q.bind(1, unit);
    if (!q.executeStep()) throw ApiError(422, "A unidade não tem depósito cadastrado para baixar o estoque.");
    return q.getColumn(0).getInt64();
}

std::vector<Item> readItems(SQLite::Database& db, const nlohmann::json& body, bool lateOfflineSale) {
    const auto it = body.find("itens");
    if (it != body.end() && !it->is_null() && !it->is_array())
        throw ApiError(422, "O campo itens deve ser uma lista.");
    if (it == body.end() || !it->is_array() || it->empty())
        throw ApiError(422, "A venda precisa de pelo menos um item.");
    std::vector<Item> items;
    for (const auto& entry : *it) {
        if (!entry.is_object()) throw ApiError(422, "Cada item da venda deve ser um objeto.");
        Item item{};
        item.productId = requiredInt(entry, "produto_id", "o produto de cada item");
        item.quantity = requiredQuantity(entry, "quantidade", "a quantidade de cada item");
        SQLite::Statement q(db, "SELECT nome, preco, tipo_cadastro, ativo FROM produtos WHERE id = ?");
        q.bind(1, item.productId);
        if (!q.executeStep()) throw ApiError(422, "Produto " + std::to_string(item.productId) + " não encontrado.");
        item.name = q.getColumn(0).getString();
        item.stocked = q.getColumn(2).getString() != "SERVICO";
        // A product deactivated after an offline sale was made does not undo it.
        if (q.getColumn(3).getInt() == 0 && !lateOfflineSale)
            throw ApiError(422, "O produto " + item.name + " está inativo.");
        item.listPrice = q.getColumn(1).getDouble();
        const auto price = optionalPrice(entry, "preco", "o preço de um item");
        item.price = price ? *price : item.listPrice;
        items.push_back(item);
    }
    return items;
}

// The seller must be one of the sale's unit or of every unit, and active;
// one deactivated after a late offline sale was made does not undo it.
void checkSeller(SQLite::Database& db, std::int64_t seller, std::int64_t unit, bool lateOfflineSale) {
    SQLite::Statement q(db, "SELECT nome, unidade_id, ativo FROM vendedores WHERE id = ?");
    q.bind(1, seller);
    if (!q.executeStep()) throw ApiError(422, "Vendedor não encontrado.");
    if (!q.getColumn(1).isNull() && q.getColumn(1).getInt64() != unit)
        throw ApiError(422, "O vendedor informado não atende a unidade da venda.");
    if (q.getColumn(2).getInt() == 0 && !lateOfflineSale)
        throw ApiError(422, "O vendedor " + q.getColumn(0).getString() + " está inativo.");
}

// The lowest price that is not a discount. Online, the catalogue's price. A
// sale made offline was priced from the list the till had then, and the
// catalogue may have raised the price before it arrived: the lowest price the
// product had within the window counts, so an honest late sale is not taken
// for a discount, and a made-up operation id gains no more than a price the
// product really had lately.
double undiscountedPrice(SQLite::Database& db, const Item& item, bool lateOfflineSale) {
    if (!lateOfflineSale) return item.listPrice;
    SQLite::Statement q(db,
                        "SELECT MIN(preco) FROM produto_precos_anteriores WHERE produto_id = ? "
                        "AND substituido_em >= strftime('%Y-%m-%dT%H:%M:%S', 'now', ?)");
    q.bind(1, item.productId);
    q.bind(2, kOfflinePriceWindow);
    q.executeStep();
    return q.getColumn(0).isNull() ? item.listPrice : std::min(item.listPrice, q.getColumn(0).getDouble());
}

// A price below the catalogue's is a discount, and needs vendas_desconto.
void checkDiscounts(RequestContext& ctx, const std::vector<Item>& items, bool lateOfflineSale) {
    if (ctx.signedIn().may("vendas_desconto")) return;
    for (const auto& item : items) {
        const double lowest = undiscountedPrice(ctx.db, item, lateOfflineSale);
        if (item.price < lowest)
            throw ApiError(403, "Sem permissão para conceder desconto: o preço de " + item.name + " (" +
                                    reais(item.price) + ") está abaixo do preço de tabela (" + reais(lowest) + ").");
    }
}

double balance(SQLite::Database& db, std::int64_t product, std::int64_t deposit) {
    SQLite::Statement q(db, "SELECT quantidade FROM estoque WHERE produto_id = ? AND deposito_id = ?");
    q.bind(1, product);
    q.bind(2, deposit);
    return q.executeStep() ? q.getColumn(0).getDouble() : 0.0;
}

}  // namespace

nlohmann::json recordSale(RequestContext& ctx) {
    const auto& body = ctx.body();
    SQLite::Database& db = ctx.db;

    std::optional<std::string> operation;
    if (const auto op = body.find("client_operation_id"); op != body.end() && !op->is_null()) {
        if (!op->is_string() || op->get<std::string>().empty() || op->get<std::string>().size() > 100)
            throw ApiError(422, "O campo client_operation_id deve ser um texto de até 100 caracteres.");
        operation = op->get<std::string>();
    }
    // A sale that carries its operation id was made offline and may arrive
    // late: what the delay changed (stock sold meanwhile, products retired)
    // does not refuse it; only what was wrong when it was made does.
    const bool lateOfflineSale = operation.has_value();

    const std::int64_t unit = requiredInt(body, "unidade_id", "a unidade da venda");
    ctx.requireUnit(unit);
    const std::string form = requiredText(body, "forma_pagamento", "a forma de pagamento");
    static const std::set<std::string> kForms = {"DINHEIRO", "PIX", "CARTAO", "PRAZO"};
    if (!kForms.count(form)) throw ApiError(422, "Forma de pagamento inválida: use DINHEIRO, PIX, CARTAO ou PRAZO.");

    WriteTransaction tx(db);
    if (operation)
        if (const auto recorded = recordedOperation(db, *operation)) {
            // The same operation replayed, by whoever may see its unit's sales
            // (the agent may send it again with another session). Another
            // unit's sale is not handed out: the id is refused, saying nothing
            // of the sale it belongs to.
            if (!ctx.signedIn().reaches(recorded->unit))
                throw ApiError(409, "Este client_operation_id já foi usado; a venda precisa de um identificador novo.");
            return saleAnswer(db, recorded->id);
        }

    SQLite::Statement unitExists(db, "SELECT 1 FROM unidades WHERE id = ?");
    unitExists.bind(1, unit);
    if (!unitExists.executeStep()) throw ApiError(422, "Unidade não encontrada.");
    // A statement left on a row keeps its read open past COMMIT, and then
    // SQLite skips the automatic checkpoint: the WAL would grow without end.
    unitExists.reset();

    const std::int64_t deposit = chooseDeposit(db, optionalInt(body, "deposito_id").value_or(0), unit);
    const std::int64_t terminal = optionalInt(body, "caixa_terminal_id").value_or(0);
    if (terminal != 0 && !ofUnit(db, "caixas_terminais", terminal, unit))
        throw ApiError(422, "O caixa informado não pertence à unidade da venda.");
    // Counted in the terminal's open shift, if there is one. A closed till does
    // not refuse the sale: one made offline may arrive after the shift ended.
    const auto shift = terminal != 0 ? openShiftAt(db, terminal) : std::nullopt;
    const auto client = optionalInt(body, "cliente_id");
    if (client) {
        SQLite::Statement q(db, "SELECT 1 FROM contatos WHERE id = ? AND tipo = 'CLIENTE'");
        q.bind(1, *client);
        if (!q.executeStep()) throw ApiError(422, "Cliente não encontrado.");
    }
    if (form == "PRAZO" && !client) throw ApiError(422, "Venda a prazo exige um cliente.");
    const auto seller = optionalInt(body, "vendedor_id");
    if (seller) checkSeller(db, *seller, unit, lateOfflineSale);

    const auto items = readItems(db, body, lateOfflineSale);
    double subtotal = 0;
    std::map<std::int64_t, double> needed;
    for (const auto& item : items) {
        subtotal += roundCents(item.quantity * item.price);
        if (item.stocked) needed[item.productId] += item.quantity;
    }
    subtotal = roundCents(subtotal);
    const double total = subtotal;
    // Each quantity and price is bounded, but not their products and sum.
    if (total > kMaxMoney) throw ApiError(422, "O total da venda passa do limite de " + reais(kMaxMoney) + ".");
    checkDiscounts(ctx, items, lateOfflineSale);

    double received = total;
    double change = 0;
    if (form == "DINHEIRO") {
        received = requiredMoney(body, "valor_recebido", "o valor recebido");
        if (received + 0.005 < total) throw ApiError(422, "Valor recebido menor que o total.");
        change = roundCents(received - total);
    }

    if (!lateOfflineSale) {
        for (const auto& [product, quantity] : needed) {
            const double available = balance(db, product, deposit);
            if (available + 1e-9 < quantity) {
                const auto& name = std::find_if(items.begin(), items.end(),
                                                [&](const Item& i) { return i.productId == product; })->name;
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.3f", available);
                throw ApiError(409, "Estoque insuficiente para " + name + ": disponível " + buf + ".");
            }
        }
    }

    const std::string now = utcNow(db);
    SQLite::Statement insert(db,
                             "INSERT INTO vendas (unidade_id, deposito_id, caixa_terminal_id, cliente_id, vendedor_id, "
                             "usuario_id, forma_pagamento, valor_recebido, troco, subtotal, desconto, total, status, "
                             "origem, client_operation_id, vendido_em, caixa_id) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 'CONCLUIDA', ?, ?, ?, ?)");
    insert.bind(1, unit);
    insert.bind(2, deposit);
    if (terminal) insert.bind(3, terminal); else insert.bind(3);
    if (client) insert.bind(4, *client); else insert.bind(4);
    if (seller) insert.bind(5, *seller); else insert.bind(5);
    insert.bind(6, ctx.signedIn().id);
    insert.bind(7, form);
    insert.bind(8, received);
    insert.bind(9, change);
    insert.bind(10, subtotal);
    insert.bind(11, total);
    insert.bind(12, lateOfflineSale ? "PDV_OFFLINE" : "PDV");
    if (operation) insert.bind(13, *operation); else insert.bind(13);
    insert.bind(14, now);
    if (shift) insert.bind(15, *shift); else insert.bind(15);
    insert.exec();
    const std::int64_t saleId = db.getLastInsertRowid();

    SQLite::Statement line(db, "INSERT INTO venda_itens (venda_id, produto_id, quantidade, preco_unitario, total) VALUES (?, ?, ?, ?, ?)");
    SQLite::Statement stock(db,
                            "INSERT INTO estoque (produto_id, deposito_id, quantidade) VALUES (?1, ?2, -?3) "
                            "ON CONFLICT(produto_id, deposito_id) DO UPDATE SET quantidade = quantidade - ?3");
    SQLite::Statement movement(db,
                               "INSERT INTO movimentos_estoque (produto_id, deposito_id, tipo, quantidade, saldo_apos, "
                               "origem, referencia_id, usuario_id, criado_em) "
                               "VALUES (?, ?, 'SAIDA', ?, (SELECT quantidade FROM estoque WHERE produto_id = ? AND deposito_id = ?), "
                               "'VENDA', ?, ?, ?)");
    for (const auto& item : items) {
        line.bind(1, saleId);
        line.bind(2, item.productId);
        line.bind(3, item.quantity);
        line.bind(4, item.price);
        line.bind(5, roundCents(item.quantity * item.price));
        line.exec();
        line.reset();
        if (!item.stocked) continue;
        stock.bind(1, item.productId);
        stock.bind(2, deposit);
        stock.bind(3, item.quantity);
        stock.exec();
        stock.reset();
        movement.bind(1, item.productId);
        movement.bind(2, deposit);
        movement.bind(3, item.quantity);
        movement.bind(4, item.productId);
        movement.bind(5, deposit);
        movement.bind(6, saleId);
        movement.bind(7, ctx.signedIn().id);
        movement.bind(8, now);
        movement.exec();
        movement.reset();
    }
    auto answer = saleAnswer(db, saleId);
    tx.commit();
    ctx.status = 201;
    return answer;
}

}  // namespace mervana::service

#pragma once
// The product record as the product form sends it: read, checked field by
// field (422 naming the field), and written to or read from the catalogue.

#include "service/src/catalogue/product_image.hpp"
#include "service/src/core/money.hpp"
#include "service/src/db/sql.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace mervana::service {

struct ProductRecord {
    std::string tipoCadastro, codigo, codigoBarras, nome, marca, categoria, unidade;
    Cents custo = 0, preco = 0;
    std::string gtinEan, condicao;
    double pesoLiquido = 0, pesoBruto = 0, largura = 0, altura = 0, profundidade = 0;
    std::string descricaoCurta;
    // A picture's stored path, a name kept as text, or empty; empty too when
    // the form sent a picture to store, which `image` then holds.
    std::string imagemPath;
    std::optional<ImageUpload> image;
    Thousandths estoqueMinimo = 0, estoqueMaximo = 0, estoqueInicial = 0;
    std::string localizacao;
    std::optional<std::int64_t> fornecedorPrincipalId;
    std::string descricaoFornecedor, codigoFornecedor;
    std::string origemFiscal, ncm, cest, indEscala, csosn, cstIcms, cstPis, cstCofins, cfopInterno,
        cfopInterestadual;
    double aliquotaIcms = 0, aliquotaPis = 0, aliquotaCofins = 0;
    std::string observacao;
    bool ativo = true;

    bool isService() const { return tipoCadastro == "SERVICO"; }
};

// Every check that needs only the body. A service keeps no stock figures:
// its opening, minimum and maximum are 0 whatever was sent.
ProductRecord readProductRecord(const nlohmann::json& body);

// The checks against the catalogue: codes and barcodes used by another
// product, a main supplier that is not one. `self` is the product being
// edited (none on create).
void checkAgainstCatalogue(Sql& sql, const ProductRecord& record, std::optional<std::int64_t> self);

std::int64_t insertProduct(Sql& sql, const ProductRecord& record);
void updateProduct(Sql& sql, std::int64_t id, const ProductRecord& record);

// How much of each record an answer carries: the whole record (the form's),
// or what the management list shows, with what its labels and stock
// adjustment read (codes, barcodes, prices, stock, status).
enum class ProductView { Whole, Listed };

// The records as JSON text of an array, by name, with the unit's balance
// (`estoque_nuvem`) and the main supplier's name. The filters are an SQL
// condition on `p` and its values.
std::string productRecords(Sql& sql, std::int64_t unit, const std::string& where,
                           const std::vector<SqlValue>& filterValues, ProductView view = ProductView::Whole);

}  // namespace mervana::service

#pragma once
// An emitter ready to issue invoices over the demo company: the company's
// CNPJ made a valid one (11.222.333/0001-81), the fiscal settings of a shop
// in São Paulo (state 35, municipality 3550308), its A1 certificate
// installed, coffee (product 1) and rice (product 3) with their fiscal data,
// and the client Ana Souza (CPF 123.456.789-09) with her address in São
// Paulo. `finalisedOrder` makes the order most tests issue:
//   coffee 2 x 18,90 = 37,80; rice 1 x 27,90 less 0,90 = 27,00; order
//   discount 1,80; total 63,00.
// The order's discount is shared in proportion to the lines' values: coffee
// 1,80 x 37,80 / 64,80 = 1,05; rice takes the rest, 0,75 (with its own 0,90,
// 1,65 in all).

#include "common/base64.hpp"
#include "service/tests/support/order_fixture.hpp"
#include "service/tests/support/test_certificates.hpp"

#include <string>

namespace mervana::service::testing {

inline constexpr char kEmitterCnpj[] = "11222333000181";
inline constexpr char kCertificatePassword[] = "senha-do-a1";

class InvoiceTest : public OrderTest {
protected:
    // Keys are slow to make: one certificate serves the whole test program.
    static const TestCertificate& emitterCertificate() {
        static const TestCertificate made =
            makeTestCertificate({"BOM PRECO COMERCIO LTDA", kEmitterCnpj, -30, 365, 31337});
        return made;
    }

    // The emitter under regime `crt`, module on, homologation, model 55.
    void prepareEmitter(int crt = 1) {
        exec("UPDATE empresa SET documento = '11.222.333/0001-81'");
        exec("UPDATE fiscal_config SET habilitado = 1, crt = " + std::to_string(crt) +
             ", inscricao_estadual = '111222333444', uf = 'SP', codigo_municipio = '3550308', municipio = 'São Paulo', "
             "logradouro = 'Rua das Flores', numero = '120', bairro = 'Centro', cep = '01010-000'");
        const auto file = testPkcs12(emitterCertificate().certificatePem, emitterCertificate().privateKeyPem,
                                     kCertificatePassword);
        const auto installed = call("POST", "/fiscal/certificado-a1", token("admin"),
                                    {{"arquivo_base64", base64::encode(file)}, {"senha", kCertificatePassword},
                                     {"nome_arquivo", "a1.pfx"}});
        ASSERT_EQ(installed.status, 201) << installed.text;
        exec("UPDATE produtos SET ncm = '09012100', origem_fiscal = '0', csosn = '102', cst_icms = '00', "
             "aliquota_icms = 18, cst_pis = '01', aliquota_pis = 1.65, cst_cofins = '01', aliquota_cofins = 7.6 "
             "WHERE id IN (1, 3)");
        exec("UPDATE contatos SET logradouro = 'Rua Augusta', numero = '500', bairro = 'Consolação', "
             "cidade = 'São Paulo', uf = 'SP', codigo_municipio = '3550308', cep = '01305-000' WHERE nome = 'Ana Souza'");
    }

    // A company in Rio de Janeiro (state 33) that pays ICMS: CNPJ
    // 11.444.777/0001-61, state registration 12345678.
    std::int64_t clientInRio() {
        exec("INSERT INTO contatos (tipo, nome, tipo_pessoa, documento, documento_digitos, rg_ie, logradouro, numero, "
             "bairro, cidade, uf, codigo_municipio, cep) VALUES ('CLIENTE', 'Mercado Carioca Ltda', 'JURIDICA', "
             "'11.444.777/0001-61', '11444777000161', '12345678', 'Rua do Ouvidor', '50', 'Centro', 'Rio de Janeiro', "
             "'RJ', '3304557', '20040-030')");
        return integer("SELECT MAX(id) FROM contatos");
    }

    // The order described above, finalised; its client is Ana Souza unless
    // another is given.
    std::int64_t finalisedOrder(std::int64_t clientId = 0) {
        if (clientId == 0) clientId = client("Ana Souza");
        const auto id = created(orderBody({line(kCoffee, 2, 18.90), line(kRice, 1, 27.90, 0.90)},
                                          {{"cliente_id", clientId}, {"desconto", 1.80}}));
        if (!shiftOpen_) {
            openShift();
            shiftOpen_ = true;
        }
        const auto done = finalise(id, {{"valor_recebido", 63.00}});
        EXPECT_EQ(done.status, 201) << done.text;
        return id;
    }

private:
    bool shiftOpen_ = false;
};

}  // namespace mervana::service::testing

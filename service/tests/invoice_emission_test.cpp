// Emitting an order's invoice through the service against the test
// authoriser: authorised, rejected then authorised with the same number,
// answers that never came resolved by the protocol query, duplicates, two
// emissions at once, the refusals, the communication test, cancellation and
// the opening of production by homologation.
#include "service/tests/support/authoriser_standin.hpp"
#include "service/tests/support/invoice_fixture.hpp"

#include "common/testing/build_paths.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <regex>
#include <set>

namespace mervana::service::testing {
namespace {

namespace built = mervana::testing::built;

// Sets up an emitter and a local authoriser for each test. The tests script how the authoriser
// behaves, emit or cancel through the service's own routes, and then compare three things: the
// answer, the rows in notas_saida and the requests that really arrived.
class EmissionTest : public InvoiceTest {
protected:
    EmissionTest() {
        writeWholeFile(dir_.file("emitter-cert.pem"), emitterCertificate().certificatePem);
        writeWholeFile(dir_.file("emitter-key.pem"), emitterCertificate().privateKeyPem);
        standin_ = std::make_unique<AuthoriserStandin>(dir_.file("emitter-cert.pem"));
        // The ASSERT macros return from the function and cannot be used in a constructor, so a
        // failed start is only recorded here.
        if (!standin_->started()) ADD_FAILURE() << "the stand-in did not start: " << standin_->problem();
        // Nothing ever goes beyond this machine: every service at the stand-in.
        config_.nfeAuthoriserUrl = standin_->url();
        config_.nfeCaFile = standin_->caFile();
        // Long enough for an ordinary exchange; the tests that wait for an answer that does not
        // come lower it to 3.
        config_.nfeTimeoutSeconds = 30;
        prepareEmitter();
    }

    // An answer of 200 means only that the authoriser replied: `autorizada` tells an authorisation
    // from a rejection. Other statuses mean that the emission was refused or got no usable reply.
    Answer emit(std::int64_t order, const std::string& password = kCertificatePassword,
                const std::string& user = "admin") const {
        return call("POST", "/fiscal/pedidos/" + std::to_string(order) + "/emitir", token(user),
                    {{"senha", password}});
    }
    // Takes the invoice's id, the `nota_id` of an emission's answer, and not the order's.
    Answer cancel(std::int64_t note, const std::string& justification,
                  const std::string& password = kCertificatePassword) const {
        return call("POST", "/fiscal/notas/" + std::to_string(note) + "/cancelar", token("admin"),
                    {{"senha", password}, {"justificativa", justification}});
    }
    // Counts from the start of the test, so a loop has to subtract what was there before its
    // round.
    std::size_t sent(const std::string& service) const { return standin_->requests(service).size(); }
    // Gives one "number:status" per try, oldest first, such as "1:REJEITADA,1:AUTORIZADA".
    // GROUP_CONCAT over no rows is NULL, which becomes "" for an order without invoices.
    std::string notes(std::int64_t order) {
        return text("SELECT COALESCE(GROUP_CONCAT(numero || ':' || status, ','), '') FROM (SELECT numero, status "
                    "FROM notas_saida WHERE pedido_id = " + std::to_string(order) + " ORDER BY id)");
    }
    // Checked with the independent tools: the official schema and xmlsec1.
    void expectValidAuthorisedFile(const std::string& xml) {
        // The counter gives each call a file of its own, so a test that checks several invoices
        // keeps them all.
        const std::string file = dir_.file("nfeProc-" + std::to_string(++files_) + ".xml");
        writeWholeFile(file, xml);
        // procNFe is the schema of the invoice together with its protocol; --nonet keeps xmllint
        // from fetching anything over the network.
        const auto schema = runCommand(std::string("xmllint --noout --nonet --schema '") + built::kNfeSchemaDir +
                                       "/procNFe_v4.00.xsd' '" + file + "'");
        EXPECT_EQ(schema.status, 0) << schema.output;
        // xmlsec1 does not load the schema, so it has to be told that Id on infNFe is an
        // identifier; without that the signature's reference to it could not be resolved.
        const auto signature = runCommand("xmlsec1 --verify --id-attr:Id http://www.portalfiscal.inf.br/nfe:infNFe "
                                          "--trusted-pem '" + dir_.file("emitter-cert.pem") + "' '" + file + "'");
        EXPECT_EQ(signature.status, 0) << signature.output;
    }

    std::unique_ptr<AuthoriserStandin> standin_;
    int files_ = 0;
};

TEST_F(EmissionTest, AnAuthorisedInvoiceKeepsItsInvoiceAndProtocolTogether) {
    // Read before anything is emitted, to show that it is the authorisation further down that
    // changes it.
    EXPECT_EQ(call("GET", "/fiscal/config", token("admin")).body["producao_disponivel"], false);
    const auto order = finalisedOrder();
    const auto answer = emit(order);
    ASSERT_EQ(answer.status, 200) << answer.text;
    EXPECT_EQ(answer.body["autorizada"], true);
    EXPECT_EQ(answer.body["numero"], 1);
    EXPECT_EQ(answer.body["cStat"], "100");
    EXPECT_EQ(answer.body["mensagem"], "Autorizado o uso da NF-e");
    // Read with a default, so that a missing field fails the pattern check below instead of
    // throwing.
    const std::string key = answer.body.value("chave", "");
    const std::string protocol = answer.body.value("protocolo", "");
    // State 35, year and month, issuer 11222333000181, model 55, series 001,
    // number 000000001, emission type 1, then the random code and the check digit.
    EXPECT_TRUE(std::regex_match(key, std::regex("35[0-9]{4}11222333000181550010000000011[0-9]{9}"))) << key;
    EXPECT_TRUE(std::regex_match(protocol, std::regex("[0-9]{15}"))) << protocol;

    EXPECT_EQ(notes(order), "1:AUTORIZADA");
    const std::string xml = text("SELECT xml FROM notas_saida WHERE pedido_id = " + std::to_string(order));
    // The invoice must follow the envelope's opening tag directly, with no declaration of its own
    // in between.
    EXPECT_NE(xml.find("<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe"), std::string::npos);
    EXPECT_NE(xml.find("<nProt>" + protocol + "</nProt>"), std::string::npos);
    expectValidAuthorisedFile(xml);
    EXPECT_EQ(text("SELECT protocolo FROM notas_saida WHERE pedido_id = " + std::to_string(order)), protocol);
    // The value is stored in cents: 6300 is 63.00.
    EXPECT_EQ(text("SELECT valor FROM notas_saida WHERE pedido_id = " + std::to_string(order)), "6300");
    EXPECT_EQ(text("SELECT ambiente FROM notas_saida WHERE pedido_id = " + std::to_string(order)), "HOMOLOGACAO");
    // 19 is the length of a time such as 2026-12-18T10:00:00, without fractions or offset.
    EXPECT_EQ(text("SELECT length(autorizado_em) FROM notas_saida WHERE pedido_id = " + std::to_string(order)), "19");

    // The number moves on, and homologation has opened production.
    EXPECT_EQ(integer("SELECT proximo_numero FROM fiscal_config"), 2);
    EXPECT_EQ(call("GET", "/fiscal/config", token("admin")).body["producao_disponivel"], true);
    // Two entries, one for the sending and one for the authorisation.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades WHERE modulo = 'Fiscal' AND operacao IN "
                      "('NF-e transmitida', 'NF-e autorizada')"),
              2);
    // One invoice went, in a batch of one, synchronously, with the company's certificate.
    const auto batch = standin_->requests("authorisation");
    // Asserted, because the lines below read the first element.
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0]["key"], key);
    EXPECT_EQ(batch[0]["indSinc"], "1");
    // The subject is that of the certificate the client presented on the connection, so the
    // company's certificate identifies the caller as well as signing the invoice.
    EXPECT_NE(batch[0]["client_subject"].get<std::string>().find("BOM PRECO COMERCIO LTDA"), std::string::npos);

    // The next order takes the next number.
    const auto second = emit(finalisedOrder());
    EXPECT_EQ(second.body["numero"], 2) << second.text;
}

TEST_F(EmissionTest, ARejectionLeavesTheNumberForTheNextTry) {
    standin_->script({"authorisation reject 539"});
    const auto order = finalisedOrder();
    const auto rejected = emit(order);
    // A rejection is an answer from the authoriser, not a failure of the request, so it comes with
    // 200.
    ASSERT_EQ(rejected.status, 200) << rejected.text;
    EXPECT_EQ(rejected.body["autorizada"], false);
    EXPECT_EQ(rejected.body["numero"], 1);
    EXPECT_EQ(rejected.body["cStat"], "539");
    EXPECT_EQ(rejected.body["mensagem"].get<std::string>().rfind("Duplicidade de NF-e com diferença", 0), 0u);
    EXPECT_EQ(rejected.body["protocolo"], "");
    // The number is still free, and the rejection has not opened production either.
    EXPECT_EQ(integer("SELECT proximo_numero FROM fiscal_config"), 1);
    EXPECT_EQ(integer("SELECT producao_disponivel FROM fiscal_config"), 0);

    const auto authorised = emit(order);
    ASSERT_EQ(authorised.status, 200) << authorised.text;
    EXPECT_EQ(authorised.body["autorizada"], true);
    EXPECT_EQ(authorised.body["numero"], 1);
    EXPECT_NE(authorised.body["chave"], rejected.body["chave"]);  // a new random code
    // The second try adds a row and leaves the rejected one as a record.
    EXPECT_EQ(notes(order), "1:REJEITADA,1:AUTORIZADA");
    EXPECT_EQ(integer("SELECT proximo_numero FROM fiscal_config"), 2);
    EXPECT_EQ(sent("authorisation"), 2u);
}

TEST_F(EmissionTest, ADenialUsesTheNumberUp) {
    // Code 302 is a denial, while the 539 of the test before is a rejection. Both answer
    // `autorizada` false, and the code alone decides whether the number is spent.
    standin_->script({"authorisation reject 302"});
    const auto order = finalisedOrder();
    const auto denied = emit(order);
    ASSERT_EQ(denied.status, 200) << denied.text;
    EXPECT_EQ(denied.body["autorizada"], false);
    EXPECT_EQ(denied.body["cStat"], "302");
    EXPECT_EQ(notes(order), "1:DENEGADA");
    // The denied invoice stays registered under number 1, so the next emission has to take 2.
    EXPECT_EQ(integer("SELECT proximo_numero FROM fiscal_config"), 2);
}

// The first try gets no usable answer; the second finds out by the protocol
// query what became of it, and only sends again when the authoriser never
// had it.
struct NoAnswerCase {
    const char* behaviour;
    const char* detail;       // part of the first try's 502
    const char* notesAfter;   // the order's notes after the second try
    std::size_t sendsInAll;   // authorisations that reached the authoriser
};

TEST_F(EmissionTest, AnAnswerThatNeverCameIsResolvedByTheProtocolQuery) {
    // Keeps the two slow cases short; the 3 also appears in the expected message.
    config_.nfeTimeoutSeconds = 3;
    const NoAnswerCase cases[] = {
        // Authorised, but the answer came after the client gave up.
        {"slow", "não respondeu em 3 segundos", "1:AUTORIZADA", 1},
        // Authorised, and the answer was garbage.
        {"broken", "não é XML", "1:AUTORIZADA", 1},
        // Never reached the authoriser's base: the number is sent again.
        {"slow-unrecorded", "não respondeu em 3 segundos", "1:REJEITADA,1:AUTORIZADA", 2},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Each case starts from number 1 of a series of its own.
        exec("UPDATE fiscal_config SET serie = " + std::to_string(++round) + ", proximo_numero = 1");
        // Requests of earlier rounds are still counted, so only the difference belongs to this
        // case.
        const std::size_t before = sent("authorisation");
        standin_->script({std::string("authorisation ") + c.behaviour});
        const auto order = finalisedOrder();
        const auto first = emit(order);
        // 502 says that the fault lies with the service behind this one. The detail names the
        // invoice, so the user knows which number is in doubt.
        EXPECT_EQ(first.status, 502) << first.text;
        EXPECT_NE(first.body.value("detail", "").find(c.detail), std::string::npos) << first.text;
        EXPECT_NE(first.body.value("detail", "").find("NF-e nº 1"), std::string::npos) << first.text;
        // The row was stored before the answer was known and stays pending, with the next number
        // unmoved; this is what lets the second try ask about the same key.
        EXPECT_EQ(notes(order), "1:PENDENTE");
        EXPECT_EQ(integer("SELECT proximo_numero FROM fiscal_config"), 1);

        // The same request as before: the service finds the pending row and asks for its protocol
        // before it sends anything.
        const auto second = emit(order);
        ASSERT_EQ(second.status, 200) << second.text;
        EXPECT_EQ(second.body["autorizada"], true);
        EXPECT_EQ(second.body["numero"], 1);
        // In the third case the query finds nothing, so the pending row becomes rejected and a new
        // row takes number 1 again.
        EXPECT_EQ(notes(order), c.notesAfter);
        EXPECT_EQ(sent("authorisation") - before, c.sendsInAll);
        EXPECT_EQ(integer("SELECT proximo_numero FROM fiscal_config"), 2);
        // The authorised file is whole whichever way its protocol came.
        expectValidAuthorisedFile(text("SELECT xml FROM notas_saida WHERE status = 'AUTORIZADA' AND pedido_id = " +
                                       std::to_string(order)));
    }
    // One query per case, made by the second try; the first tries ask nothing.
    EXPECT_EQ(sent("query"), 3u);
}

TEST_F(EmissionTest, AHeldNumberStopsEveryEmissionUntilTheQueryAnswers) {
    config_.nfeTimeoutSeconds = 3;
    // The slow answer is for the first order's emission, and the broken query is for the attempt
    // to settle it when the second order comes.
    standin_->script({"authorisation slow", "query broken"});
    const auto first = finalisedOrder();
    EXPECT_EQ(emit(first).status, 502);
    // Another order may not take number 2 while number 1 is unresolved.
    const auto other = finalisedOrder();
    // Emitting the second order first asks about number 1. As the query gives no usable answer,
    // the request stops with 409 before anything is sent or stored for this order.
    const auto refused = emit(other);
    EXPECT_EQ(refused.status, 409) << refused.text;
    EXPECT_EQ(refused.body.value("detail", ""),
              "A NF-e nº 1 aguarda a confirmação da SEFAZ; tente novamente em instantes.");
    EXPECT_EQ(sent("authorisation"), 1u);
    EXPECT_EQ(notes(other), "");
    // Once the query answers, number 1 is the first order's and the other takes 2.
    const auto next = emit(other);
    ASSERT_EQ(next.status, 200) << next.text;
    EXPECT_EQ(next.body["numero"], 2);
    EXPECT_EQ(notes(first), "1:AUTORIZADA");
}

TEST_F(EmissionTest, ADuplicateIsSettledByItsProtocol) {
    // The authoriser answers that it already has this invoice, which is neither an authorisation
    // nor a final refusal.
    standin_->script({"authorisation duplicate"});
    const auto order = finalisedOrder();
    const auto answer = emit(order);
    ASSERT_EQ(answer.status, 200) << answer.text;
    EXPECT_EQ(answer.body["autorizada"], true);
    // The 100 comes from the protocol query, not from the reply to the sending, which reported a
    // duplicate. One sending and one query are therefore expected below.
    EXPECT_EQ(answer.body["cStat"], "100");
    EXPECT_EQ(notes(order), "1:AUTORIZADA");
    EXPECT_EQ(sent("authorisation"), 1u);
    EXPECT_EQ(sent("query"), 1u);
    expectValidAuthorisedFile(text("SELECT xml FROM notas_saida WHERE pedido_id = " + std::to_string(order)));
}

TEST_F(EmissionTest, TwoEmissionsAtOnceSendOneInvoicePerOrderAndNumber) {
    const auto order = finalisedOrder();
    // Both calls are for the same order, so whatever their timing only one invoice may leave.
    const auto answers = together(2, [&] { return emit(order); });
    EXPECT_EQ(sent("authorisation"), 1u);
    EXPECT_EQ(notes(order), "1:AUTORIZADA");
    int authorised = 0;
    for (const auto& a : answers) {
        if (a.status == 200 && a.body["autorizada"] == true) {
            ++authorised;
            EXPECT_EQ(a.body["numero"], 1);
        } else {
            // The loser was refused while the winner's invoice was out.
            EXPECT_TRUE(a.status == 409 || a.status == 422) << a.text;
        }
    }
    // Not exactly one: the second call may also report number 1 as authorised, while the count of
    // sendings above still holds at one.
    EXPECT_GE(authorised, 1);

    // Two orders at once take two numbers.
    const auto a = finalisedOrder();
    const auto b = finalisedOrder();
    // Atomic, because both threads draw from it: one gets 0 and emits the first order, the other
    // gets 1 and emits the second.
    std::atomic<int> turn{0};
    const auto pair = together(2, [&] { return emit(turn++ == 0 ? a : b); });
    std::set<std::int64_t> numbers;
    for (const auto& p : pair) {
        if (p.status == 200) numbers.insert(p.body.value("numero", std::int64_t{0}));
        else EXPECT_EQ(p.status, 409) << p.text;  // the other's number was still out
    }
    // Equal counts mean that no number was authorised twice. The invoice of the first half, number
    // 1, is included.
    EXPECT_EQ(integer("SELECT COUNT(DISTINCT numero) FROM notas_saida WHERE status = 'AUTORIZADA'"),
              integer("SELECT COUNT(*) FROM notas_saida WHERE status = 'AUTORIZADA'"));
    // One of the two may be refused with 409, but not both.
    EXPECT_FALSE(numbers.empty());
    // Number 1 is taken, so two orders can only get 2 and 3.
    for (auto n : numbers) EXPECT_TRUE(n == 2 || n == 3) << n;
}

TEST_F(EmissionTest, RefusalsSendNothing) {
    const auto order = finalisedOrder();
    const auto open = created(orderBody({line(kCoffee, 1, 18.90)}, {{"cliente_id", client("Ana Souza")}}));
    // The set-ups change the shared database and are not undone, so the order of the cases counts.
    // The certificate deleted in the last case but one is still missing in the last, whose message
    // therefore also shows that the module is checked first.
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::int64_t order;
        std::string password;
        std::string user;
        int status;
        std::string detailStart;
    } cases[] = {
        {"a wrong password", [] {}, order, "outra senha", "admin", 422, "Senha do certificado incorreta."},
        {"no password", [] {}, order, "", "admin", 422, ""},
        {"not the administrator", [] {}, order, kCertificatePassword, "gerente", 403, ""},
        {"an order not finalised", [] {}, open, kCertificatePassword, "admin", 422, "NF-e bloqueada:"},
        {"no such order", [] {}, 999999, kCertificatePassword, "admin", 404, "Pedido não encontrado."},
        {"no certificate", [this] { exec("DELETE FROM fiscal_certificado"); }, order, kCertificatePassword, "admin",
         409, "Nenhum certificado A1 instalado"},
        // Left off for good: the last case.
        {"the module off", [this] { exec("UPDATE fiscal_config SET habilitado = 0"); }, order, kCertificatePassword,
         "admin", 409, "O módulo fiscal está desligado"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        const auto answer = emit(c.order, c.password, c.user);
        EXPECT_EQ(answer.status, c.status) << answer.text;
        // An empty detailStart matches any text, so those cases check only the status.
        EXPECT_EQ(answer.body.value("detail", "").rfind(c.detailStart, 0), 0u) << answer.text;
        // Nor is the password ever written anywhere.
        EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades WHERE descricao LIKE '%" +
                          std::string(kCertificatePassword) + "%'"),
                  0);
    }
    EXPECT_TRUE(standin_->requests().empty());
    EXPECT_EQ(integer("SELECT COUNT(*) FROM notas_saida"), 0);
}

TEST_F(EmissionTest, TheCommunicationTestAsksTheStatusServiceAndGivesTheMeanTime) {
    const auto answer = call("POST", "/fiscal/testar-comunicacao", token("admin"), {{"senha", kCertificatePassword}});
    ASSERT_EQ(answer.status, 200) << answer.text;
    EXPECT_EQ(answer.body["autorizador"], "SP");  // São Paulo authorises its own
    EXPECT_EQ(answer.body["ambiente"], "HOMOLOGACAO");
    EXPECT_EQ(answer.body["cStat"], "107");
    EXPECT_EQ(answer.body["mensagem"], "Serviço em Operação");
    // The default of -1 makes a missing field fail the next check.
    const double mean = answer.body.value("tempo_medio", -1.0);
    EXPECT_GT(mean, 0);
    // At most three decimals.
    EXPECT_DOUBLE_EQ(mean * 1000, static_cast<double>(static_cast<long long>(mean * 1000 + 0.5)));
    const auto asked = standin_->requests("status");
    // The mean is taken over three calls.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0]["soap_namespace"], "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4");

    // A wrong password is refused before any call; the count at the end would otherwise be higher.
    const auto wrong = call("POST", "/fiscal/testar-comunicacao", token("admin"), {{"senha", "outra"}});
    EXPECT_EQ(wrong.status, 422);
    standin_->script({"status broken"});
    const auto broken = call("POST", "/fiscal/testar-comunicacao", token("admin"), {{"senha", kCertificatePassword}});
    EXPECT_EQ(broken.status, 502);
    EXPECT_EQ(broken.body.value("detail", ""), "A SEFAZ devolveu uma resposta que não é XML (HTTP 200).");
    // 3 + 1: the broken answer ends the second test at its first call instead of going on to
    // three.
    EXPECT_EQ(standin_->requests("status").size(), 4u);
}

TEST_F(EmissionTest, CancellingAnAuthorisedInvoiceFreesItsOrder) {
    const auto order = finalisedOrder();
    const auto emitted = emit(order);
    ASSERT_EQ(emitted.status, 200) << emitted.text;
    // The default 0 is no real invoice, so a missing id would make the cancellations below fail.
    const auto note = emitted.body.value("nota_id", std::int64_t{0});
    // While authorised, the order stays as it is.
    EXPECT_EQ(reopen(order).status, 409);

    // 14 characters once its blanks are trimmed, then 16.
    const auto fourteen = cancel(note, "  Erro de pedido  ");
    EXPECT_EQ(fourteen.status, 422) << fourteen.text;
    EXPECT_EQ(fourteen.body.value("detail", ""), "A justificativa do cancelamento deve ter de 15 a 255 caracteres.");
    const auto cancelled = cancel(note, "Cliente desistiu");
    EXPECT_EQ(cancelled.status, 200) << cancelled.text;
    EXPECT_EQ(cancelled.body["cancelada"], true);
    // Code 135 is the event registered and linked to its invoice.
    EXPECT_EQ(cancelled.body["cStat"], "135");
    EXPECT_TRUE(std::regex_match(cancelled.body.value("protocolo", ""), std::regex("[0-9]{15}")));
    EXPECT_EQ(notes(order), "1:CANCELADA");
    // The signed event and the authoriser's reply are kept together in one envelope, as the
    // invoice and its protocol are.
    const std::string kept = text("SELECT cancelamento_xml FROM notas_saida WHERE id = " + std::to_string(note));
    EXPECT_NE(kept.find("<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><evento"),
              std::string::npos)
        << kept;
    EXPECT_NE(kept.find("<tpEvento>110111</tpEvento>"), std::string::npos);
    EXPECT_NE(kept.find("<retEvento"), std::string::npos);
    EXPECT_EQ(text("SELECT cancelamento_motivo FROM notas_saida WHERE id = " + std::to_string(note)),
              "Cliente desistiu");
    const auto event = standin_->requests("event");
    ASSERT_EQ(event.size(), 1u);  // the refused reason never went
    EXPECT_EQ(event[0]["justification"], "Cliente desistiu");
    // The event has to quote the protocol of the authorisation, not only the key.
    EXPECT_EQ(event[0]["protocol_cancelled"], emitted.body["protocolo"]);
    EXPECT_FALSE(event[0].contains("signature_problem"));

    // Cancelled once only; the order may now be reopened.
    const auto again = cancel(note, "Cliente desistiu da compra");
    EXPECT_EQ(again.status, 409) << again.text;
    EXPECT_EQ(reopen(order).status, 200);
}

TEST_F(EmissionTest, CancellationRefusals) {
    const auto order = finalisedOrder();
    // One authorised invoice serves the whole test, so each refusal must leave it authorised for
    // the next.
    const auto note = emit(order).body.value("nota_id", std::int64_t{0});
    const std::string reason = "Pedido cancelado pelo cliente";
    // Past the authorisers' deadline.
    exec("UPDATE notas_saida SET autorizado_em = '" + utcDate(-2) + "T00:00:00' WHERE id = " + std::to_string(note));
    const auto late = cancel(note, reason);
    EXPECT_EQ(late.status, 409);
    EXPECT_NE(late.body.value("detail", "").find("24 horas"), std::string::npos) << late.text;
    exec("UPDATE notas_saida SET autorizado_em = '" + utcDate(0) + "T00:00:00' WHERE id = " + std::to_string(note));
    // Without the override the table has no event address to go to.
    config_.nfeAuthoriserUrl.reset();
    const auto nowhere = cancel(note, reason);
    EXPECT_EQ(nowhere.status, 409);
    EXPECT_EQ(nowhere.body.value("detail", ""),
              "O endereço do serviço de eventos (cancelamento) do autorizador da UF SP não está cadastrado.");
    config_.nfeAuthoriserUrl = standin_->url();
    // Refused by the authoriser: still authorised.
    standin_->script({"event reject 501"});
    const auto refused = cancel(note, reason);
    // As with an emission, the authoriser's refusal comes with 200, and `cancelada` and the code
    // tell what happened.
    ASSERT_EQ(refused.status, 200) << refused.text;
    EXPECT_EQ(refused.body["cancelada"], false);
    EXPECT_EQ(refused.body["cStat"], "501");
    EXPECT_EQ(notes(order), "1:AUTORIZADA");
    EXPECT_EQ(cancel(note, reason, "outra senha").status, 422);
    EXPECT_EQ(cancel(999999, reason).status, 404);
    // Only the cancellation the authoriser itself refused was sent; the late one, the one without
    // an address, the wrong password and the unknown invoice were all stopped before.
    EXPECT_EQ(standin_->requests("event").size(), 1u);
}

}  // namespace
}  // namespace mervana::service::testing

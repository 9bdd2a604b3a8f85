// Texts typed by users never store control characters or direction marks:
// a name holding a NUL or a right-to-left override shows something other
// than what is stored and cannot be found. One line fields refuse line
// breaks too; notes typed in a text area keep them. The refusal names the
// field and leaves nothing behind.

#include "service/src/core/text_characters.hpp"
#include "service/tests/support/service_fixture.hpp"

namespace mervana::service::testing {
namespace {

using nlohmann::json;
using namespace std::literals;

// One write of each kind a screen makes, with the text under test in `key`.
struct Write {
    const char* name;
    const char* path;
    const char* user;
    json body;
    // Key of the JSON field that is overwritten with the text under test. The refusal message must
    // name this same key.
    const char* key;
    // Chooses which verdict of Character applies: textArea when true, oneLine when false.
    bool lines;          // a text area
    const char* table;   // where the record lands
    const char* column;  // where the text lands
};

// Each body is complete and acceptable as it stands, so a refusal can only come from the text put
// in `key`. A key the body lacks, such as "cidade" in contact, is added by the assignment in the
// test.
std::vector<Write> writes() {
    const json contact = {{"nome", "Mercearia Sol"}, {"tipo_pessoa", "FISICA"}, {"observacao", ""}};
    const json product = {{"unidade_id", 1}, {"nome", "Granola"}, {"unidade", "UN"}, {"custo", 10}, {"preco", 20},
                          {"descricao_curta", ""}, {"observacao", ""}};
    const json account = {{"unidade_id", 1}, {"tipo", "DESPESA"}, {"descricao", "Aluguel"}, {"valor", 100},
                          {"vencimento", "2026-12-20"}, {"observacao", ""}};
    // The extra pair of braces around the item makes itens a list holding one object; with one
    // pair fewer it would be the object itself.
    const json order = {{"unidade_id", 1},
                        {"forma_pagamento", "DINHEIRO"},
                        {"observacao", ""},
                        {"observacao_interna", ""},
                        {"itens", {{{"produto_id", 1}, {"quantidade", 1}, {"preco", 18.90}}}}};
    return {
        {"client's name", "/clientes-v28", "gerente", contact, "nome", false, "contatos", "nome"},
        {"client's notes", "/clientes-v28", "gerente", contact, "observacao", true, "contatos", "observacao"},
        {"supplier's city", "/fornecedores-v28", "gerente", contact, "cidade", false, "contatos", "cidade"},
        {"product's name", "/produtos-v28", "gerente", product, "nome", false, "produtos", "nome"},
        {"product's short description", "/produtos-v28", "gerente", product, "descricao_curta", true, "produtos",
         "descricao_curta"},
        {"account's description", "/financeiro-v28/contas", "financeiro", account, "descricao", false,
         "contas_financeiras", "descricao"},
        {"account's note", "/financeiro-v28/contas", "financeiro", account, "observacao", true, "contas_financeiras",
         "observacao"},
        {"order's note", "/pedidos-venda", "admin", order, "observacao", true, "pedidos_venda", "observacao"},
        {"order's internal note", "/pedidos-venda", "admin", order, "observacao_interna", true, "pedidos_venda",
         "observacao_interna"},
    };
}

// What is put between "A" and "B", and whether a one line field and a text
// area take it; when refused, the character the answer names.
struct Character {
    const char* name;
    // A string_view made with the sv suffix keeps its length, so "\x00"sv is one character; read
    // as a C string it would be empty.
    std::string_view text;
    bool oneLine;
    bool textArea;
    // Empty when both kinds of field accept the text. For a carriage return and line feed in a one
    // line field it is the first of the two, U+000D.
    const char* named;
};

// Refused ranges are probed at their edges, next to accepted neighbours: U+009F (bytes C2 9F) is
// refused and U+00A0 (C2 A0) taken, and likewise U+200E against U+200D, U+202E against U+202F and
// U+2069 against U+2070. A carriage return passes in a text area only when a line feed follows it.
const Character kCharacters[] = {
    {"NUL", "\x00"sv, false, false, "U+0000"},
    {"start of heading", "\x01"sv, false, false, "U+0001"},
    {"escape", "\x1b"sv, false, false, "U+001B"},
    {"line feed", "\n"sv, false, true, "U+000A"},
    {"carriage return and line feed", "\r\n"sv, false, true, "U+000D"},
    {"carriage return alone", "\r"sv, false, false, "U+000D"},
    {"tab", "\t"sv, true, true, ""},
    {"delete", "\x7f"sv, false, false, "U+007F"},
    {"next line (C1)", "\xc2\x85"sv, false, false, "U+0085"},
    {"last C1 control", "\xc2\x9f"sv, false, false, "U+009F"},
    {"no-break space after C1", "\xc2\xa0"sv, true, true, ""},
    {"left-to-right mark", "\xe2\x80\x8e"sv, false, false, "U+200E"},
    {"right-to-left mark", "\xe2\x80\x8f"sv, false, false, "U+200F"},
    {"zero width joiner (emoji)", "\xe2\x80\x8d"sv, true, true, ""},
    {"left-to-right embedding", "\xe2\x80\xaa"sv, false, false, "U+202A"},
    {"right-to-left override", "\xe2\x80\xae"sv, false, false, "U+202E"},
    {"narrow no-break space", "\xe2\x80\xaf"sv, true, true, ""},
    {"left-to-right isolate", "\xe2\x81\xa6"sv, false, false, "U+2066"},
    {"pop directional isolate", "\xe2\x81\xa9"sv, false, false, "U+2069"},
    {"superscript zero", "\xe2\x81\xb0"sv, true, true, ""},
    {"accented letter", "\xc3\xa7"sv, true, true, ""},
};

// Adds nothing to ServiceTest but a suite name, apart from TextCharacters below, which runs
// without the service.
class TextCharactersTest : public ServiceTest {};

// Posts every pairing of the nine writes and the 21 characters against one database. Accepted
// records pile up, so the counts are read again before each request.
TEST_F(TextCharactersTest, EachFieldTakesOnlyTheCharactersItsKindAllows) {
    for (const auto& w : writes()) {
        for (const auto& c : kCharacters) {
            // The letters on both sides keep the character inside the text, where trimming the
            // ends cannot remove it.
            const std::string sent = "A" + std::string(c.text) + "B";
            json body = w.body;
            body[w.key] = sent;
            const std::string what = std::string(w.name) + " with " + c.name;
            const std::string count = std::string("SELECT COUNT(*) FROM ") + w.table;
            const auto before = integer(count);
            const auto logBefore = integer("SELECT COUNT(*) FROM registro_atividades");
            const auto answer = call("POST", w.path, token(w.user), body);
            // A line feed, for instance, must give 422 in the client's name (oneLine is false) and
            // 201 in the client's notes (textArea is true).
            if (w.lines ? c.textArea : c.oneLine) {
                // ASSERT stops here on failure, since the query below needs the id that only a
                // created record returns.
                ASSERT_EQ(answer.status, 201) << what << ": " << answer.text;
                // The stored text must equal what was sent byte for byte, so a carriage return and
                // line feed stay two characters and a tab stays a tab.
                EXPECT_EQ(text(std::string("SELECT ") + w.column + " FROM " + w.table +
                               " WHERE id = " + answer.body["id"].dump()),
                          sent)
                    << what;
            } else {
                EXPECT_EQ(answer.status, 422) << what << ": " << answer.text;
                EXPECT_EQ(answer.body.value("detail", ""), std::string("O campo ") + w.key +
                                                               " contém um caractere não permitido (" + c.named + ").")
                    << what;
                EXPECT_EQ(integer(count), before) << what;
                // The activity log is counted too: a refused write must not leave a line there.
                EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades"), logBefore) << what;
            }
        }
    }
}

// The new name is built from an sv literal so that the NUL and what follows it are really sent; an
// ordinary literal would end at "A", an acceptable name.
TEST_F(TextCharactersTest, AnEditIsRefusedLikeANewRecordAndKeepsWhatWasStored) {
    const auto made = call("POST", "/clientes-v28", token("gerente"), {{"nome", "Ana Lúcia"}});
    ASSERT_EQ(made.status, 201) << made.text;
    const std::string id = made.body["id"].dump();
    // A NUL, and an override that shows the stored "exe.png" as "gnp.exe".
    const auto edited = call("PUT", "/clientes-v28/" + id, token("gerente"),
                             {{"nome", std::string("A\0B\xe2\x80\xaegnp.exe"sv)}});
    EXPECT_EQ(edited.status, 422) << edited.text;
    // The text holds two refused characters, and the message names the first one in reading order:
    // U+0000 comes before U+202E.
    EXPECT_EQ(edited.body.value("detail", ""), "O campo nome contém um caractere não permitido (U+0000).");
    EXPECT_EQ(text("SELECT nome FROM contatos WHERE id = " + id), "Ana Lúcia");
}

// The id carries an escape character followed by "[2J", the terminal sequence that clears the
// screen. An identifier sent by a program is held to the same rule as a typed text.
TEST_F(TextCharactersTest, ASalesOperationIdIsReadAsEveryText) {
    const auto before = integer("SELECT COUNT(*) FROM vendas");
    const auto answer = call("POST", "/vendas", token("caixa"),
                             {{"unidade_id", 1}, {"forma_pagamento", "PIX"}, {"client_operation_id", "op-1\x1b[2J"},
                              {"itens", {{{"produto_id", 1}, {"quantidade", 1}}}}});
    EXPECT_EQ(answer.status, 422) << answer.text;
    EXPECT_EQ(answer.body.value("detail", ""), "O campo client_operation_id contém um caractere não permitido (U+001B).");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM vendas"), before);
}

TEST_F(TextCharactersTest, BytesThatAreNotUtf8AreRefusedAndNothingIsStored) {
    const auto before = integer("SELECT COUNT(*) FROM contatos");
    const char* bodies[] = {
        "{\"nome\": \"A\xc3\x28\"}",          // a lead byte without its continuation
        "{\"nome\": \"A\xc0\xaf\"}",          // "/" written in two bytes
        "{\"nome\": \"A\xed\xa0\x80\"}",      // half of a surrogate pair
        "{\"nome\": \"A\xe2\x82\"}",          // cut short
        "{\"nome\": \"A\\ud800B\"}",          // an unpaired surrogate escaped
    };
    for (const char* b : bodies) {
        const auto answer = callText("POST", "/clientes-v28", token("gerente"), b);
        // Only the class of the answer is fixed: any 4xx will do, while a 5xx would mean the bad
        // bytes got as far as an internal error.
        EXPECT_GE(answer.status, 400) << b;
        EXPECT_LT(answer.status, 500) << b;
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM contatos"), before);
}

// The reader itself, for texts that come another way than a JSON body.
TEST(TextCharacters, MalformedUtf8IsTold) {
    // The invalid cases cover different rules of UTF-8. F4 90 80 80, for example, decodes to
    // 0x110000, one past the last code point, and C0 AF is "/" (0x2F) spread over two bytes.
    const struct {
        const char* name;
        std::string text;
        bool invalid;
    } cases[] = {
        {"plain", "Açúcar", false},
        {"four bytes (emoji)", "caf\xf0\x9f\x98\x80", false},
        {"lone continuation byte", "A\x80", true},
        {"overlong slash", "\xc0\xaf", true},
        {"surrogate", "\xed\xa0\x80", true},
        {"above U+10FFFF", "\xf4\x90\x80\x80", true},
        {"cut short", "\xe2\x82", true},
        {"five-byte lead", "\xf8\x88\x80\x80\x80", true},
    };
    for (const auto& c : cases) {
        const auto found = refusedCharacter(c.text, true);
        // has_value() is tested first because an empty result must not be dereferenced. For the
        // valid texts this makes the left side false.
        EXPECT_EQ(found.has_value() && found->invalidUtf8, c.invalid) << c.name;
    }
}

}  // namespace
}  // namespace mervana::service::testing

// The shop's days in its own time zone: the edges of a day in São Paulo
// (UTC-3) and in Manaus (UTC-4) for what sales count in, "today" just before
// and just after the shop's midnight, the zone the web client is told, and
// an unknown zone falling back to São Paulo. Every expected day and time
// below is worked out by hand from the zone's offset.

#include "service/src/settings/shop_time.hpp"
#include "service/tests/support/service_fixture.hpp"

#include <date/tz.h>

#include <string>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

constexpr int kCoffee = 1;       // 18.90
constexpr int kMarcos = 1;       // the demo's seller of Loja Centro
constexpr char kSaoPaulo[] = "";  // no setting: the default zone

class ShopTimeTest : public ServiceTest {
protected:
    void zone(const std::string& name) {
        exec("DELETE FROM configuracoes WHERE chave = 'fuso_horario'");
        if (!name.empty())
            exec("INSERT INTO configuracoes (chave, unidade_id, valor) VALUES ('fuso_horario', 0, '" + name + "')");
    }
    // One coffee paid in cash at Loja Centro by Marcos, with the clock stood
    // at a UTC moment.
    std::int64_t saleAt(const std::string& utc) {
        standClockAt(utc);
        const auto answer = call("POST", "/vendas", token("caixa"),
                                 {{"unidade_id", 1},
                                  {"forma_pagamento", "DINHEIRO"},
                                  {"valor_recebido", 20},
                                  {"vendedor_id", kMarcos},
                                  {"itens", json::array({{{"produto_id", kCoffee}, {"quantidade", 1}}})}});
        EXPECT_EQ(answer.status, 201) << utc << ": " << answer.text;
        return answer.body.value("venda_id", std::int64_t{0});
    }
    json get(const std::string& target) {
        const auto answer = call("GET", target, token("admin"));
        EXPECT_EQ(answer.status, 200) << target << ": " << answer.text;
        return answer.body;
    }
    // Marcos's sales in the commission report of one day.
    json commissionSales(const std::string& day) {
        for (const auto& row : get("/vendedores/comissoes?unidade_id=1&data_ini=" + day + "&data_fim=" + day))
            if (row["nome"] == "Marcos Oliveira") return row["vendas"];
        return nullptr;
    }
    json cashFlow(const std::string& day) {
        return get("/fluxo-v28?unidade_id=1&modo=REALIZADO&data_ini=" + day + "&data_fim=" + day);
    }
    // Whether the day's stock movements hold the sale's.
    bool movementOn(const std::string& day, std::int64_t sale) {
        for (const auto& m : get("/estoque-v28/movimentos?unidade_id=1&tipo=TODOS&origem=TODAS&data_ini=" + day +
                                 "&data_fim=" + day))
            if (m["referencia_id"] == sale) return true;
        return false;
    }
};

// Each case on a month of its own, so one case's sale is never in another's
// days. The sale counts in its shop day and not in the day on the other side
// of the edge, in the commissions, the cash flow's takings and the stock
// movements alike.
TEST_F(ShopTimeTest, ASaleCountsInTheShopsDayOnEitherSideOfMidnight) {
    const struct {
        const char* name;
        std::string zone;
        std::string soldAt;  // UTC
        std::string day;     // the shop's day it was made on
        std::string other;   // the day across the edge
    } cases[] = {
        {"23:59 in São Paulo is the next day in UTC", kSaoPaulo, "2030-03-16T02:59:00", "2030-03-15", "2030-03-16"},
        {"00:01 in São Paulo", kSaoPaulo, "2030-04-16T03:01:00", "2030-04-16", "2030-04-15"},
        {"03:01 UTC is still 23:01 in Manaus", "America/Manaus", "2030-05-16T03:01:00", "2030-05-15", "2030-05-16"},
        {"00:01 in Manaus", "America/Manaus", "2030-06-16T04:01:00", "2030-06-16", "2030-06-15"},
        {"an unknown zone cuts days as São Paulo", "Terra/Atlantida", "2030-07-16T02:59:00", "2030-07-15",
         "2030-07-16"},
    };
    for (const auto& c : cases) {
        zone(c.zone);
        const auto sale = saleAt(c.soldAt);
        ASSERT_GT(sale, 0) << c.name;
        EXPECT_EQ(commissionSales(c.day), 1) << c.name;
        EXPECT_EQ(commissionSales(c.other), 0) << c.name;
        EXPECT_EQ(cashFlow(c.day), json::array({{{"data_fluxo", c.day},
                                                 {"tipo", "RECEITA"},
                                                 {"descricao", "Vendas em dinheiro (1)"},
                                                 {"valor", 18.9}}}))
            << c.name;
        EXPECT_EQ(cashFlow(c.other), json::array()) << c.name;
        EXPECT_TRUE(movementOn(c.day, sale)) << c.name;
        EXPECT_FALSE(movementOn(c.other, sale)) << c.name;
    }
}

// An account due on the 15th is due, not overdue, until the shop's midnight;
// a quote valid until the 15th expires then. The quote made at 23:30 of the
// 15th in São Paulo (02:30 UTC on the 16th) reads as made on the 15th.
TEST_F(ShopTimeTest, TodayTurnsAtTheShopsMidnight) {
    const struct {
        const char* name;
        std::string zone;
        std::string now;  // UTC
        int daysLate;
        const char* quoteStatus;
    } cases[] = {
        {"23:59 of the due day in São Paulo", kSaoPaulo, "2030-03-16T02:59:00", 0, "ABERTO"},
        {"00:01 of the next day in São Paulo", kSaoPaulo, "2030-03-16T03:01:00", 1, "VENCIDO"},
        {"23:01 of the due day in Manaus", "America/Manaus", "2030-03-16T03:01:00", 0, "ABERTO"},
        {"00:01 of the next day in Manaus", "America/Manaus", "2030-03-16T04:01:00", 1, "VENCIDO"},
    };
    for (const auto& c : cases) {
        zone(c.zone);
        standClockAt("2030-03-16T02:30:00");
        const auto account = call("POST", "/financeiro-v28/contas", token("financeiro"),
                                  {{"unidade_id", 1}, {"tipo", "RECEITA"}, {"descricao", "Conta do dia 15"},
                                   {"valor", 100}, {"vencimento", "2030-03-15"}});
        ASSERT_EQ(account.status, 201) << c.name << ": " << account.text;
        const auto quote = call("POST", "/orcamentos", token("caixa"),
                                {{"unidade_id", 1},
                                 {"validade_ate", "2030-03-15"},
                                 {"itens", json::array({{{"produto_id", kCoffee}, {"quantidade", 1}, {"preco", 18.9}}})}});
        ASSERT_EQ(quote.status, 201) << c.name << ": " << quote.text;

        standClockAt(c.now);
        const auto detail = get("/financeiro-v28/contas/" + account.body["id"].dump());
        EXPECT_EQ(detail["dias_atraso"], c.daysLate) << c.name;
        const auto counted = get("/financeiro-v28/contas/quantidade?unidade_id=1&tipo=RECEITA&busca=Conta%20do%20dia%2015");
        EXPECT_EQ(counted["vencidas"], c.daysLate) << c.name;
        const auto head = get("/orcamentos/" + quote.body["id"].dump())["cabecalho"];
        EXPECT_EQ(head["status"], c.quoteStatus) << c.name;
        EXPECT_EQ(head["criado_em"], "15/03/2030") << c.name;
        exec("DELETE FROM contas_financeiras WHERE id = " + account.body["id"].dump());
    }
}

// The web client shows times and takes today in the zone /me names.
TEST_F(ShopTimeTest, TheSignedInUserIsToldTheShopsZone) {
    const struct {
        std::string setting;
        const char* told;
    } cases[] = {
        {kSaoPaulo, "America/Sao_Paulo"},
        {"America/Manaus", "America/Manaus"},
        {"Terra/Atlantida", "America/Sao_Paulo"},
        {"../../etc/passwd", "America/Sao_Paulo"},
    };
    for (const auto& c : cases) {
        zone(c.setting);
        EXPECT_EQ(get("/me")["fuso_horario"], c.told) << c.setting;
    }
}

// The calendar follows a zone's changes of offset as the time-zone database
// has them: São Paulo kept summer time (UTC-2) until February 2019, and its
// summer time began at midnight, so 4 November 2018 had no 00:00 and 16
// February 2019 had 25 hours.
TEST(ShopCalendarTest, DaysAndTimesFollowTheZonesOffsets) {
    const ShopCalendar saoPaulo(zoneNamed("America/Sao_Paulo"));
    const Day nov4 = *parseDay("2018-11-04"), feb16 = *parseDay("2019-02-16"), mar15 = *parseDay("2030-03-15");
    const struct {
        const char* name;
        StoredSpan got;
        StoredSpan expected;
    } spans[] = {
        {"a day of UTC-3", saoPaulo.span(mar15, mar15), {"2030-03-15T03:00:00", "2030-03-16T03:00:00"}},
        {"summer time began at its midnight", saoPaulo.span(nov4, nov4), {"2018-11-04T03:00:00", "2018-11-05T02:00:00"}},
        {"summer time ended at its end", saoPaulo.span(feb16, feb16), {"2019-02-16T02:00:00", "2019-02-17T03:00:00"}},
    };
    for (const auto& s : spans) {
        EXPECT_EQ(s.got.from, s.expected.from) << s.name;
        EXPECT_EQ(s.got.until, s.expected.until) << s.name;
    }

    const struct {
        const char* stored;
        const char* day;
        const char* shown;
    } times[] = {
        {"2030-03-16T02:59:59", "2030-03-15", "15/03/2030 23:59"},
        {"2030-03-16T03:00:00", "2030-03-16", "16/03/2030 00:00"},
        {"2019-01-10T12:00:00", "2019-01-10", "10/01/2019 10:00"},  // UTC-2 then
        {"2030-01-01T02:00:00", "2029-12-31", "31/12/2029 23:00"},  // into the year before
        {"2030-03-16", "", ""},                                     // a day is no stored time
        {"", "", ""},
    };
    for (const auto& t : times) {
        EXPECT_EQ(saoPaulo.dayOfStored(t.stored), t.day) << t.stored;
        EXPECT_EQ(saoPaulo.shownTime(t.stored), t.shown) << t.stored;
    }
    EXPECT_EQ(saoPaulo.shownDay("2030-03-16T02:59:59"), "15/03/2030");

    for (const char* unknown : {"", "Terra/Atlantida", "UTC-3", "america/sao_paulo"})
        EXPECT_EQ(zoneNamed(unknown).name(), "America/Sao_Paulo") << unknown;
    EXPECT_EQ(zoneNamed("America/Manaus").name(), "America/Manaus");
}

}  // namespace
}  // namespace mervana::service::testing

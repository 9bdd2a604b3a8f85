// Files as answers (a DANFE, an XML, a ZIP export): the bytes as they are,
// the declared type, and a file name the browser can save under, whatever
// the name held, offered through a test route of the real router.

#include "service/tests/support/service_fixture.hpp"

#include <iostream>
#include <sstream>

namespace mervana::service::testing {
namespace {

using namespace std::string_literals;

// Bytes a text path would spoil: a NUL, CR LF, a lone CR, bytes above 0x7F.
const std::string kPdfBytes = "%PDF-1.4\r\n\0\x01\r\xff\xfe\nfim\r\n"s;

class FileAnswerTest : public ServiceTest {
protected:
    FileAnswerTest() {
        router_.add("GET", "/teste/arquivo", Access::signedIn(), [this](RequestContext& ctx) {
            ctx.answerFile({kPdfBytes, contentType_, fileName_});
            return nlohmann::json{{"ignorado", true}};
        });
    }

    http::Response download() const {
        const http::Request request{"GET",
                                    "/teste/arquivo",
                                    {{"Host", kServiceHost}, {"Authorization", "Bearer " + token("caixa")}},
                                    ""};
        return router_.dispatch(request, *db_, config_);
    }

    std::string fileName_ = "DANFE-12.pdf";
    std::string contentType_ = "application/pdf";
};

TEST_F(FileAnswerTest, TheBytesAndTypeGoOutAsTheHandlerGaveThem) {
    const auto res = download();
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, kPdfBytes);
    EXPECT_EQ(http::allValues(res.headers, "Content-Type"), std::vector<std::string>{"application/pdf"});
    EXPECT_EQ(http::firstValue(res.headers, "Content-Disposition").value_or(""),
              "attachment; filename=\"DANFE-12.pdf\"");
    EXPECT_EQ(http::firstValue(res.headers, "X-Content-Type-Options").value_or(""), "nosniff");
}

TEST_F(FileAnswerTest, AFileIsAnsweredOnlyAfterTheRouteSChecks) {
    const auto res = router_.dispatch(http::Request{"GET", "/teste/arquivo", {{"Host", kServiceHost}}, ""}, *db_,
                                      config_);
    EXPECT_EQ(res.status, 401);
    EXPECT_EQ(http::firstValue(res.headers, "Content-Disposition"), std::nullopt);
}

TEST_F(FileAnswerTest, EveryFileNameBecomesASafeOne) {
    const struct {
        std::string name;
        std::string disposition;
    } cases[] = {
        {"NFe-35240112345678000190550010000000121000000123.xml",
         "attachment; filename=\"NFe-35240112345678000190550010000000121000000123.xml\""},
        {"relatório de março.pdf",
         "attachment; filename=\"relatorio de marco.pdf\"; filename*=UTF-8''relat%C3%B3rio%20de%20mar%C3%A7o.pdf"},
        {"Orçamento nº 5.pdf",
         "attachment; filename=\"Orcamento n_ 5.pdf\"; filename*=UTF-8''Or%C3%A7amento%20n%C2%BA%205.pdf"},
        {"日本.zip", "attachment; filename=\"__.zip\"; filename*=UTF-8''%E6%97%A5%E6%9C%AC.zip"},
        {"ÁÉÍÓÚ ãõ ü.csv",
         "attachment; filename=\"AEIOU ao u.csv\"; "
         "filename*=UTF-8''%C3%81%C3%89%C3%8D%C3%93%C3%9A%20%C3%A3%C3%B5%20%C3%BC.csv"},
        // What could end the header, break out of the quotes or name a path.
        {"nota \"fiscal\".xml", "attachment; filename=\"nota _fiscal_.xml\""},
        {"a\r\nSet-Cookie: x=1.txt", "attachment; filename=\"a__Set-Cookie: x=1.txt\""},
        {"tab\there\x7f.csv", "attachment; filename=\"tab_here_.csv\""},
        {"../../etc/passwd", "attachment; filename=\"_.._etc_passwd\""},
        {"C:\\Notas\\nota.xml", "attachment; filename=\"C:_Notas_nota.xml\""},
        {" relatório.pdf. ", "attachment; filename=\"relatorio.pdf\"; filename*=UTF-8''relat%C3%B3rio.pdf"},
        // What the web client's reading of filename, or a browser, would spoil.
        {"100% real;x=1.zip", "attachment; filename=\"100_ real_x=1.zip\"; filename*=UTF-8''100%25%20real%3Bx%3D1.zip"},
        // Bytes that are not UTF-8: an overlong "/", a lone continuation, a cut sequence.
        {"\xc0\xaf\x80\xe6\x97.pdf", "attachment; filename=\"_____.pdf\""},
        {"", "attachment; filename=\"arquivo\""},
        {" ... ", "attachment; filename=\"arquivo\""},
    };
    for (const auto& c : cases) {
        fileName_ = c.name;
        const auto res = download();
        EXPECT_EQ(res.status, 200) << c.name;
        EXPECT_EQ(http::allValues(res.headers, "Content-Disposition"), std::vector<std::string>{c.disposition})
            << c.name;
    }
}

TEST_F(FileAnswerTest, AContentTypeThatWouldBreakTheHeaderIsAnInternalFault) {
    for (const std::string type : {"text/plain\r\nSet-Cookie: x=1", "", "image/pngé"}) {
        contentType_ = type;
        std::ostringstream log;
        auto* const saved = std::cerr.rdbuf(log.rdbuf());
        const auto res = download();
        std::cerr.rdbuf(saved);
        EXPECT_EQ(res.status, 500) << type;
        EXPECT_EQ(http::firstValue(res.headers, "Set-Cookie"), std::nullopt) << type;
        EXPECT_EQ(http::firstValue(res.headers, "Content-Disposition"), std::nullopt) << type;
        EXPECT_NE(log.str().find("tipo de arquivo inválido"), std::string::npos) << type << ": " << log.str();
    }
}

}  // namespace
}  // namespace mervana::service::testing

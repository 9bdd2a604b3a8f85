// Files sent as multipart/form-data (an invoice's XML for import): the form
// read part by part and byte for byte, malformed forms refused with 400, a
// form above the route's limit with 413, each with a detail.

#include "service/src/core/multipart.hpp"
#include "service/tests/support/service_fixture.hpp"

namespace mervana::service::testing {
namespace {

using nlohmann::json;
using namespace std::string_literals;

// The boundary is what follows "boundary=", so the delimiter lines in the bodies below read
// "--XyZ" and the final one "--XyZ--".
constexpr char kFormType[] = "multipart/form-data; boundary=XyZ";
// The name, content type and bytes of a part as one string, for comparing
// whole forms at once.
std::vector<std::string> describe(const MultipartForm& form) {
    std::vector<std::string> out;
    // A part without a file name prints as "(campo)" and one with an empty file name as nothing,
    // so "a|(campo)|text/plain|v" and "f||application/octet-stream|" keep a field and an unnamed
    // file apart.
    for (const auto& p : form.parts)
        out.push_back(p.name + "|" + p.fileName.value_or("(campo)") + "|" + p.contentType + "|" + std::string(p.bytes));
    return out;
}

// Each case is one whole form that must parse, compared as a list, so a part that is lost, added
// or out of order fails as surely as a wrong byte. A part that declares no Content-Type is
// expected to come out as text/plain.
TEST(MultipartTest, WellFormedFormsAreReadPartByPart) {
    // The closest case is the part without bytes: its header line ends in CR LF and the next CR LF
    // is at once the blank line and the start of the delimiter. With one CR LF less the headers
    // count as unfinished, which the table of malformed forms further down expects to be refused.
    const struct {
        const char* what;
        std::string contentType;
        std::string body;
        // Expected output of describe, one string per part in the order of the body; an empty list
        // stands for a form that has only the final delimiter.
        std::vector<std::string> parts;
    } cases[] = {
        {"a field and a file, as a browser sends them",
         kFormType,
         "--XyZ\r\n"
         "Content-Disposition: form-data; name=\"unidade\"\r\n"
         "\r\n"
         "1\r\n"
         "--XyZ\r\n"
         "Content-Disposition: form-data; name=\"file\"; filename=\"nota.xml\"\r\n"
         "Content-Type: text/xml\r\n"
         "\r\n"
         "<nfe/>\r\n"
         "--XyZ--\r\n",
         {"unidade|(campo)|text/plain|1", "file|nota.xml|text/xml|<nfe/>"}},
        {"preamble and epilogue",
         kFormType,
         "isto é ignorado\r\n--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--XyZ--\r\nisto também",
         {"a|(campo)|text/plain|v"}},
        {"blanks after a delimiter",
         kFormType,
         "--XyZ \t\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--XyZ--",
         {"a|(campo)|text/plain|v"}},
        {"type and parameter names in any case, a quoted boundary with a blank",
         "Multipart/Form-Data; charset=utf-8; BOUNDARY=\"a b:c\"",
         "--a b:c\r\ncontent-disposition: FORM-DATA; NAME=\"a\"\r\n\r\nv\r\n--a b:c--",
         {"a|(campo)|text/plain|v"}},
        {"file names as browsers write them: a Windows path, UTF-8, %22 for a quote",
         kFormType,
         "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"C:\\fakepath\\relatório %22final%22.xml\"\r\n"
         "\r\nx\r\n--XyZ--",
         {"f|C:\\fakepath\\relatório %22final%22.xml|text/plain|x"}},
        {"unquoted parameters, empty file, empty file name",
         kFormType,
         "--XyZ\r\nContent-Disposition: form-data; name=f; filename=\"\"\r\nContent-Type: application/octet-stream\r\n"
         "\r\n\r\n--XyZ--",
         {"f||application/octet-stream|"}},
        {"headers and no blank line for a part without bytes",
         kFormType,
         "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n--XyZ--",
         {"a|(campo)|text/plain|"}},
        {"other headers are left aside",
         kFormType,
         "--XyZ\r\nContent-Transfer-Encoding: binary\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--XyZ--",
         {"a|(campo)|text/plain|v"}},
        {"the same name twice", kFormType,
         "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
         "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n2\r\n--XyZ--",
         {"a|(campo)|text/plain|1", "a|(campo)|text/plain|2"}},
        {"an empty form", kFormType, "--XyZ--", {}},
    };
    for (const auto& c : cases) {
        const auto result = parseMultipart(c.contentType, c.body);
        // This has to be an ASSERT, because the next line dereferences the form. The first case
        // that fails to parse therefore ends the test, with the parser's error in the message.
        ASSERT_TRUE(result.form) << c.what << ": " << result.error;
        EXPECT_EQ(describe(*result.form), c.parts) << c.what;
    }
}

// Two parts share the name "a" with the bytes "1" and "2". Both stay in the form, as the table
// above shows, but a lookup by name gives the earlier one, and a name that is not there gives a
// null pointer.
TEST(MultipartTest, FindGivesTheFirstPartOfAName) {
    const std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n2\r\n--XyZ--";
    const auto result = parseMultipart(kFormType, body);
    ASSERT_TRUE(result.form);
    // Checked before the pointer is followed on the next line, so a failed lookup ends the test
    // instead of crashing it.
    ASSERT_NE(result.form->find("a"), nullptr);
    EXPECT_EQ(result.form->find("a")->bytes, "1");
    EXPECT_EQ(result.form->find("b"), nullptr);
}

// A route that takes a form of at most 64 KiB: one answers what it read as
// JSON, the other answers the file part "file" back as it came.
class UploadTest : public ServiceTest {
protected:
    // 64 shifted left by 10 is 65536 bytes. The limit counts the whole body, with delimiters and
    // part headers, not just the file inside it.
    static constexpr std::size_t kLimit = 64u << 10;

    // Both routes are added before each test body runs, next to the service's own. They differ in
    // access on purpose: the first needs the compras_criar permission, the second any signed-in
    // user, so a test can tell a missing permission from a missing session.
    UploadTest() {
        router_.add(
            "POST", "/teste/formulario", Access::needs({"compras_criar"}),
            [](RequestContext& ctx) {
                // Starting from an explicit array makes a form without parts answer [] where a
                // default json value would answer null.
                json parts = json::array();
                // A missing file name becomes JSON null, so a field stays distinct from a file
                // with an empty name. The bytes go out as JSON text, which has to be UTF-8; files
                // of arbitrary bytes are tested through the other route.
                for (const auto& p : ctx.form().parts)
                    parts.push_back({{"name", p.name}, {"filename", p.fileName ? json(*p.fileName) : json()},
                                     {"type", p.contentType}, {"text", std::string(p.bytes)}});
                return parts;
            },
            Upload{kLimit});
        router_.add(
            "POST", "/teste/eco", Access::signedIn(),
            [](RequestContext& ctx) {
                // A form whose "file" part is missing or has no file name is refused with 400 in
                // this call, as the last test of the fixture checks. That is why the next line can
                // dereference fileName without looking first.
                const auto& file = ctx.uploadedFile("file");
                ctx.answerFile({std::string(file.bytes), file.contentType, *file.fileName});
                // The file set by answerFile is what the client receives; this null only satisfies
                // the handler's return type and does not show up in the body.
                return nullptr;
            },
            Upload{kLimit});
    }

    // An empty user leaves out the Authorization header and an empty contentType leaves out
    // Content-Type, which is how the tests send a request without a session or without a declared
    // type.
    http::Request post(const std::string& target, const std::string& contentType, std::string body,
                       const std::string& user = "admin") const {
        // Host has to stay the first header: the test that sends a wrong host replaces the value
        // of headers.front().
        http::Request request{"POST", target, {{"Host", kServiceHost}}, std::move(body)};
        if (!user.empty()) request.headers.emplace_back("Authorization", "Bearer " + token(user));
        if (!contentType.empty()) request.headers.emplace_back("Content-Type", contentType);
        return request;
    }

    // A form with one file part holding `bytes`.
    static std::string fileForm(const std::string& bytes) {
        // The text around the bytes has a fixed length, so the size of a form is that of
        // fileForm("") plus the file. The CR LF in front of the last delimiter belongs to the
        // delimiter, not to the file.
        return "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"dados.bin\"\r\n"
               "Content-Type: application/octet-stream\r\n\r\n" +
               bytes + "\r\n--XyZ--\r\n";
    }
};

// The same kind of form as in the parser's tests, now sent through the router, so that the
// declared type, the session, the permission and the handler's view of the parts are covered
// together.
TEST_F(UploadTest, TheRouteReadsTheForm) {
    const auto answer = send(post("/teste/formulario", kFormType,
                                  "--XyZ\r\nContent-Disposition: form-data; name=\"unidade\"\r\n\r\n1\r\n"
                                  "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"nota.xml\"\r\n"
                                  "Content-Type: text/xml\r\n\r\n<nfe/>\r\n--XyZ--\r\n"));
    ASSERT_EQ(answer.status, 200) << answer.text;
    // Compared as a whole array: the parts keep the order of the form, and the field's file name
    // is null, not an empty string.
    EXPECT_EQ(answer.body, json::parse(R"([
        {"name": "unidade", "filename": null, "type": "text/plain", "text": "1"},
        {"name": "file", "filename": "nota.xml", "type": "text/xml", "text": "<nfe/>"}])"));
}

// The literal below needs its s suffix because it contains a NUL: as a plain C string it would end
// after the first four characters, and the boundary look-alikes behind it would never be sent.
TEST_F(UploadTest, ABinaryFileSurvivesByteForByte) {
    // Line ends of every kind, the boundary where it is no delimiter (not at
    // a line start, cut short, followed by other bytes, blanks then a letter),
    // a blank line, a trailing CR LF, and every byte value.
    std::string bytes = "\r\n\r\n\0\r\r\n\n--XyZ\r\nx--XyZ--\r\n--Xy\r\n--XyZW\r\n--XyZ \tQ\r\n--XyZ-\r\n"s;
    // The counter is an int because a char-sized one could not reach 256 and the loop would not
    // end.
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    // With this the body holds two CR LF pairs before the final delimiter, the file's own and the
    // one fileForm adds. Exactly one may be taken off, or the echoed file comes back two bytes
    // short.
    bytes += "\r\n";
    // The router is called directly so that the raw response body can be compared, since the
    // answer that send gives holds its body as parsed JSON.
    const auto res = router_.dispatch(post("/teste/eco", kFormType, fileForm(bytes)), *db_, config_);
    ASSERT_EQ(res.status, 200) << res.body;
    // The length is compared on its own so that a lost or added byte shows as two numbers before
    // the dump of both strings.
    EXPECT_EQ(res.body.size(), bytes.size());
    EXPECT_EQ(res.body, bytes);
    // The type comes from the part's own header and not from the request, whose Content-Type is
    // multipart/form-data.
    EXPECT_EQ(http::firstValue(res.headers, "Content-Type").value_or(""), "application/octet-stream");
}

// Each case breaks one thing and names the exact message it must get, so the table also fixes
// which fault belongs to which message. All cases go through the JSON route, where a form that was
// accepted by mistake would answer 200.
TEST_F(UploadTest, MalformedFormsAreRefusedWithADetail) {
    const std::string kWrongType = "O envio deve ser um formulário com arquivos (Content-Type: multipart/form-data).";
    const std::string kNoBoundary =
        "O formulário enviado não informa um separador (boundary) válido no Content-Type.";
    const std::string kNoDelimiter = "O corpo do formulário não contém o separador declarado no Content-Type.";
    const std::string kUnfinished = "O formulário enviado está incompleto: falta o separador final.";
    const std::string kBadHeaders = "Uma parte do formulário tem cabeçalhos inválidos.";
    const std::string kNoName =
        "Cada parte do formulário deve trazer Content-Disposition: form-data com um nome (name).";
    // A form that is well formed for the boundary XyZ. In the cases that use it only the
    // Content-Type is at fault, so the refusal cannot come from the body.
    const std::string good = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--XyZ--";
    // The start of a part without the line end of its header, so that each case can go on with its
    // own fault. The first 7 characters are the delimiter line "--XyZ" with CR LF, and
    // cd.substr(7) is thus the bare Content-Disposition header, used to send it twice.
    const std::string cd = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"";
    // Neighbouring cases mark where one message ends and the next begins. "--XyZ--" straight after
    // the value is no delimiter, so the form is unfinished; a blank line in place of headers is
    // valid syntax but gives no name; a single CR LF after a header belongs to the delimiter and
    // leaves the headers open. The last case shows that one bad part refuses the whole form.
    const struct {
        const char* what;
        // Empty means that the header is not sent at all, because post leaves it out.
        std::string contentType;
        std::string body;
        std::string detail;
    } cases[] = {
        {"JSON", "application/json", "{}", kWrongType},
        {"plain text", "text/plain", good, kWrongType},
        {"no Content-Type", "", good, kWrongType},
        {"another multipart", "multipart/mixed; boundary=XyZ", good, kWrongType},
        {"no boundary", "multipart/form-data", good, kNoBoundary},
        {"empty boundary", "multipart/form-data; boundary=", good, kNoBoundary},
        {"boundary twice", "multipart/form-data; boundary=XyZ; boundary=XyZ", good, kNoBoundary},
        {"boundary of 71 characters", "multipart/form-data; boundary=" + std::string(71, 'b'),
         "--" + std::string(71, 'b') + "--", kNoBoundary},
        {"boundary with a forbidden character", "multipart/form-data; boundary=\"a\\\"b\"", good, kNoBoundary},
        {"boundary ending in a blank", "multipart/form-data; boundary=\"XyZ \"", good, kNoBoundary},
        {"unclosed quote in the Content-Type", "multipart/form-data; boundary=\"XyZ", good, kNoBoundary},
        {"empty body", kFormType, "", kNoDelimiter},
        {"another boundary in the body", kFormType,
         "--AbC\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--AbC--", kNoDelimiter},
        {"boundary not on a line of its own", kFormType, "--XyZW\r\n", kNoDelimiter},
        {"no final delimiter", kFormType, cd + "\r\n\r\nvalor", kUnfinished},
        {"a part opened at the end", kFormType, cd + "\r\n\r\nv\r\n--XyZ\r\n", kUnfinished},
        {"cut inside the final delimiter", kFormType, cd + "\r\n\r\nv\r\n--Xy", kUnfinished},
        {"final delimiter not at a line start", kFormType, cd + "\r\n\r\nv--XyZ--", kUnfinished},
        {"header without a colon", kFormType, "--XyZ\r\nContent-Disposition form-data\r\n\r\nv\r\n--XyZ--",
         kBadHeaders},
        {"folded header", kFormType,
         "--XyZ\r\nContent-Disposition: form-data;\r\n name=\"a\"\r\n\r\nv\r\n--XyZ--", kBadHeaders},
        {"bare LF inside the headers", kFormType, cd + "\nX-A: b\r\n\r\nv\r\n--XyZ--", kBadHeaders},
        {"NUL inside a header", kFormType, cd + "\0\r\n\r\nv\r\n--XyZ--"s, kBadHeaders},
        {"headers not ended by a line end", kFormType, cd + "\r\n--XyZ--", kBadHeaders},
        {"Content-Disposition twice", kFormType, cd + "\r\n" + cd.substr(7) + "\r\n\r\nv\r\n--XyZ--", kBadHeaders},
        {"Content-Type twice", kFormType,
         cd + "\r\nContent-Type: text/xml\r\nContent-Type: text/xml\r\n\r\nv\r\n--XyZ--", kBadHeaders},
        {"unclosed quote", kFormType, "--XyZ\r\nContent-Disposition: form-data; name=\"a\r\n\r\nv\r\n--XyZ--",
         kBadHeaders},
        {"parameter without a value", kFormType,
         "--XyZ\r\nContent-Disposition: form-data; name\r\n\r\nv\r\n--XyZ--", kBadHeaders},
        {"parameter twice", kFormType,
         "--XyZ\r\nContent-Disposition: form-data; name=\"a\"; name=\"b\"\r\n\r\nv\r\n--XyZ--", kBadHeaders},
        {"headers over 8 KiB", kFormType,
         cd + "\r\nX-Longo: " + std::string(8192, 'x') + "\r\n\r\nv\r\n--XyZ--", kBadHeaders},
        {"no Content-Disposition", kFormType, "--XyZ\r\nContent-Type: text/plain\r\n\r\nv\r\n--XyZ--", kNoName},
        {"no headers at all", kFormType, "--XyZ\r\n\r\nv\r\n--XyZ--", kNoName},
        {"an empty part", kFormType, "--XyZ\r\n\r\n--XyZ--", kNoName},
        {"not form-data", kFormType, "--XyZ\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nv\r\n--XyZ--",
         kNoName},
        {"no name", kFormType,
         "--XyZ\r\nContent-Disposition: form-data; filename=\"a.xml\"\r\n\r\nv\r\n--XyZ--", kNoName},
        {"empty name", kFormType, "--XyZ\r\nContent-Disposition: form-data; name=\"\"\r\n\r\nv\r\n--XyZ--", kNoName},
        {"a bad part after a good one", kFormType,
         cd + "\r\n\r\nv\r\n--XyZ\r\nContent-Disposition: form-data\r\n\r\nw\r\n--XyZ--", kNoName},
    };
    for (const auto& c : cases) {
        const auto answer = send(post("/teste/formulario", c.contentType, c.body));
        // EXPECT rather than ASSERT, so one wrong case does not hide the others.
        EXPECT_EQ(answer.status, 400) << c.what << ": " << answer.text;
        EXPECT_EQ(answer.body.value("detail", ""), c.detail) << c.what;
    }
}

TEST_F(UploadTest, AFormAboveTheRouteLimitIs413) {
    // The frame is the form around an empty file, 127 bytes long, so the next line fills in 65409
    // letters and the whole body comes to exactly 65536.
    const std::string frame = fileForm("");
    const std::string fits = fileForm(std::string(kLimit - frame.size(), 'a'));
    ASSERT_EQ(fits.size(), 65536u);
    EXPECT_EQ(send(post("/teste/formulario", kFormType, fits)).status, 200);

    // Text after the final delimiter is allowed, as the epilogue case above shows, so the extra
    // byte leaves the form valid and only its size can be the reason for the refusal.
    const auto tooLarge = send(post("/teste/formulario", kFormType, fits + "x"));
    EXPECT_EQ(tooLarge.status, 413) << tooLarge.text;
    EXPECT_EQ(tooLarge.body.value("detail", ""), "O arquivo enviado excede o limite de 64 KiB.");
    // The size is known before the form is read: a large malformed body is
    // 413 all the same.
    EXPECT_EQ(send(post("/teste/formulario", "text/plain", std::string(kLimit + 1, 'x'))).status, 413);
}

TEST_F(UploadTest, AnUploadRouteKeepsTheOtherChecks) {
    // The form is valid and below the limit, so each refusal here comes from the check being
    // tested: no session gives 401, a missing permission 403, a foreign origin 403 and a wrong
    // host 421.
    const std::string form = fileForm("conteúdo");
    EXPECT_EQ(send(post("/teste/formulario", kFormType, form, "")).status, 401);
    EXPECT_EQ(send(post("/teste/formulario", kFormType, form, "caixa")).status, 403) << "without compras_criar";
    // Sent as admin, who has the session and the permission, which leaves the Origin header as the
    // only difference from a request that succeeds.
    auto foreign = post("/teste/formulario", kFormType, form);
    foreign.headers.emplace_back("Origin", "https://evil.example");
    EXPECT_EQ(send(foreign).status, 403);
    auto elsewhere = post("/teste/formulario", kFormType, form);
    // The first header is Host, because post puts it there.
    elsewhere.headers.front().second = "evil.example";
    EXPECT_EQ(send(elsewhere).status, 421);
}

TEST_F(UploadTest, AFormIsNoJsonBodyElsewhere) {
    // Routes that read JSON still refuse a form before anything runs.
    const auto sale = send(post("/vendas", kFormType, fileForm("{}")));
    // The file inside the form is "{}", valid JSON, yet the request's Content-Type decides and the
    // answer is 415.
    EXPECT_EQ(sale.status, 415) << sale.text;
}

// The handler dereferences the file name, so a part called "file" without one must be refused just
// like a missing part. All three forms are well formed, hence the message about the field and not
// about the form.
TEST_F(UploadTest, TheFilePartMustBeThereAndBeAFile) {
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"no part named file", "--XyZ\r\nContent-Disposition: form-data; name=\"outro\"; filename=\"a\"\r\n\r\nv\r\n--XyZ--"},
        {"file sent as a field", "--XyZ\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nv\r\n--XyZ--"},
        {"an empty form", "--XyZ--"},
    };
    for (const auto& c : cases) {
        const auto answer = send(post("/teste/eco", kFormType, c.body));
        EXPECT_EQ(answer.status, 400) << c.what;
        EXPECT_EQ(answer.body.value("detail", ""), "Envie o arquivo no campo \"file\" do formulário.") << c.what;
    }
}

}  // namespace
}  // namespace mervana::service::testing

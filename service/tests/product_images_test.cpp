// Product pictures: what the form's data URL may carry (judged by the bytes,
// not by the declared type), the 5 MB bound, the file kept beside the
// database under a name of its own and served byte for byte, and the file's
// life across edits, removals and saves that fail. Names that try to reach
// other files are never served.

#include "common/base64.hpp"
#include "service/src/catalogue/image_files.hpp"
#include "service/tests/support/service_fixture.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

namespace mervana::service::testing {
namespace {

using nlohmann::json;
using namespace std::string_literals;

// A 1×1 PNG, a 1×1 JPEG (JFIF) and a 1×1 lossless WEBP, whole.
const std::string kPng =
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00"
    "\x00\x00\x1F\x15\xC4\x89\x00\x00\x00\x0D\x49\x44\x41\x54\x78\xDA\x63\x64\x60\xF8\x5F\x0F\x00\x02\x87\x01\x80"
    "\xEB\x47\xBA\x92\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82"s;
// The s suffix matters because the picture holds zero bytes: built from a plain character pointer,
// the string would end at the first of them and the tests would send a truncated file.
const std::string kJpeg =
    "\xFF\xD8\xFF\xE0\x00\x10\x4A\x46\x49\x46\x00\x01\x01\x01\x00\x48\x00\x48\x00\x00\xFF\xDB\x00\x43\x00\x03\x02"
    "\x02\x02\x02\x02\x03\x02\x02\x02\x03\x03\x03\x03\x04\x06\x04\x04\x04\x04\x04\x08\x06\x06\x05\x06\x09\x08\x0A"
    "\x0A\x09\x08\x09\x09\x0A\x0C\x0F\x0C\x0A\x0B\x0E\x0B\x09\x09\x0D\x11\x0D\x0E\x0F\x10\x10\x11\x10\x0A\x0C\x12"
    "\x13\x12\x10\x13\x0F\x10\x10\x10\xFF\xC9\x00\x0B\x08\x00\x01\x00\x01\x01\x01\x11\x00\xFF\xCC\x00\x06\x00\x10"
    "\x10\x05\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00\xD2\xCF\x20\xFF\xD9"s;
const std::string kWebp =
    "\x52\x49\x46\x46\x1A\x00\x00\x00\x57\x45\x42\x50\x56\x50\x38\x4C\x0D\x00\x00\x00\x2F\x00\x00\x00\x10\x07\x10"
    "\x11\x11\x88\x88\xFE\x07\x00"s;

// These texts are compared whole with the detail of a refusal, so a change of wording in the
// service has to be repeated here.
constexpr char kNotAnImage[] = "Selecione uma imagem JPG, PNG ou WEBP.";
constexpr char kTooLarge[] = "A imagem deve ter no máximo 5 MB.";
constexpr char kMalformed[] =
    "A imagem enviada está malformada: envie-a como data:image/<tipo>;base64,<conteúdo>.";
// Answered with 422 when a record sends a path of the service's own form that does not belong to
// the product being saved. It differs from kNotFound, which answers a request to fetch a picture.
constexpr char kNotItsImage[] =
    "A imagem informada não é a imagem atual deste produto. Selecione a imagem novamente.";
constexpr char kNotFound[] = "Imagem não encontrada.";

// Does not check that type and bytes agree, which lets the tests declare one format and send
// another.
std::string dataUrl(const std::string& type, const std::string& bytes) {
    return "data:" + type + ";base64," + base64::encode(bytes);
}

// Demo data: coffee (1) is P0001; sugar (2) has no picture.
constexpr int kSugar = 2;

// The tests look at a save from three sides: the answer, the imagem_path column and the files on
// disk. Checking all three shows a row that names a lost file, or a file left without a row.
class ProductImagesTest : public ServiceTest {
protected:
    // The changes are merged last and so win over the defaults. No codigo is sent unless a test
    // adds one, which is how the tests below provoke a conflict on purpose. By the rules of
    // merge_patch, a null in changes removes the key.
    static json record(const std::string& image, json changes = json::object()) {
        json body = {{"unidade_id", 1}, {"nome", uniqueName("Produto com foto ")}, {"imagem_path", image}};
        body.merge_patch(changes);
        return body;
    }
    Answer create(const json& body) const { return call("POST", "/produtos-v28", token("gerente"), body); }
    Answer edit(std::int64_t id, const json& body) const {
        return call("PUT", "/produtos-v28/" + std::to_string(id), token("gerente"), body);
    }
    // A product created with this picture; its stored imagem_path.
    std::pair<std::int64_t, std::string> withImage(const std::string& url) const {
        const auto answer = create(record(url));
        // A helper that returns a value cannot use ASSERT, so a failed creation is recorded and
        // the test goes on with id 0 and an empty path. Tests that cannot continue that way assert
        // the id themselves.
        EXPECT_EQ(answer.status, 201) << answer.text;
        return {answer.body.value("id", 0), answer.body.value("imagem_path", "")};
    }
    // Goes to the router directly and returns the raw response, because the tests need the headers
    // and the exact bytes of a picture, where call gives an Answer whose body is read as JSON.
    http::Response fetch(const std::string& target, const std::string& user = "gerente") const {
        const http::Request request{
            "GET", target, {{"Host", kServiceHost}, {"Authorization", "Bearer " + token(user)}}, ""};
        return router_.dispatch(request, *db_, config_);
    }
    std::string folder() const { return dir_.file("imagens-produtos"); }
    // Every file in the pictures' folder, temporary ones included.
    std::set<std::string> files() const {
        std::set<std::string> out;
        // With an error code, a folder that does not exist yields an empty listing instead of an
        // exception, so this also works before a first picture has been saved.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder(), ec))
            out.insert(entry.path().filename().string());
        return out;
    }
    std::string fileBytes(const std::string& name) const {
        // Binary mode keeps line-end bytes unchanged on platforms that translate them. A file that
        // cannot be opened reads as an empty string, which then fails the comparison with the
        // picture.
        std::ifstream in(folder() + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Takes what follows the last slash, so "/produtos-v28/imagens/7-ab.png" gives "7-ab.png".
    // Without a slash, rfind returns npos, adding 1 wraps to 0, and the text comes back whole.
    static std::string nameIn(const std::string& imagemPath) {
        return imagemPath.substr(imagemPath.rfind('/') + 1);
    }
    // Reads the column itself, so a wrong path in the database is not hidden by what the service
    // answers.
    std::string storedPath(std::int64_t id) {
        return text("SELECT imagem_path FROM produtos WHERE id = " + std::to_string(id));
    }
};

TEST_F(ProductImagesTest, APictureIsTakenByWhatItsBytesAreNotByTheTypeItDeclares) {
    // The kept member is a reference and needs a named string to refer to. For refusals its value
    // is not looked at, since the loop moves on before the bytes are compared.
    const std::string none;
    // Two kinds of refusal are kept apart. A URL that does not have the expected shape, or whose
    // base64 is broken, is malformed; "base64 cut short" has 11 characters where a multiple of
    // four is needed. A readable URL whose content is not one of the three formats is not an
    // image, and that includes having no bytes. The declared type must still be an image type: the
    // PNG sent as text/plain is refused, while the PNG sent as image/jpeg is stored and served as
    // PNG.
    const struct {
        const char* what;
        std::string url;
        int status;
        const char* detail;      // a refusal's detail, or the stored file's extension
        const std::string& kept;  // the bytes stored and served
        const char* servedAs;
    } cases[] = {
        {"a PNG", dataUrl("image/png", kPng), 201, "png", kPng, "image/png"},
        {"a JPEG", dataUrl("image/jpeg", kJpeg), 201, "jpg", kJpeg, "image/jpeg"},
        {"a WEBP", dataUrl("image/webp", kWebp), 201, "webp", kWebp, "image/webp"},
        {"a PNG declared as image/jpeg", dataUrl("image/jpeg", kPng), 201, "png", kPng, "image/png"},
        {"a JPEG declared as image/png", dataUrl("image/png", kJpeg), 201, "jpg", kJpeg, "image/jpeg"},
        {"a WEBP declared as image/gif", dataUrl("image/gif", kWebp), 201, "webp", kWebp, "image/webp"},
        {"scheme, type and base64 in capitals", "DATA:IMAGE/PNG;BASE64," + base64::encode(kPng), 201, "png", kPng,
         "image/png"},
        {"a GIF", "data:image/gif;base64,R0lGODlhAQABAAAAACw=", 422, kNotAnImage, none, ""},
        {"text declared as a PNG", "data:image/png;base64,b2zDoSwgbXVuZG8=", 422, kNotAnImage, none, ""},
        {"a PNG's signature cut short", "data:image/png;base64,iVBORw0KGg==", 422, kNotAnImage, none, ""},
        {"a JPEG's marker cut short", "data:image/jpeg;base64,/9g=", 422, kNotAnImage, none, ""},
        {"a RIFF file that is a WAVE", "data:image/webp;base64,UklGRiQAAABXQVZFZm10IA==", 422, kNotAnImage, none,
         ""},
        {"RIFF and WEBP without the length between", "data:image/webp;base64,UklGRldFQlA=", 422, kNotAnImage, none,
         ""},
        {"no bytes at all", "data:image/png;base64,", 422, kNotAnImage, none, ""},
        {"a PNG sent as text/plain", dataUrl("text/plain", kPng), 422, kNotAnImage, none, ""},
        {"a PDF", "data:application/pdf;base64,JVBERi0xLjQK", 422, kNotAnImage, none, ""},
        {"no comma", "data:image/png;base64" + base64::encode(kPng), 422, kMalformed, none, ""},
        {"not base64", "data:image/png,abc", 422, kMalformed, none, ""},
        {"no media subtype", "data:image/;base64," + base64::encode(kPng), 422, kMalformed, none, ""},
        {"a parameter before base64", "data:image/png;charset=utf-8;base64," + base64::encode(kPng), 422,
         kMalformed, none, ""},
        {"a character outside base64", "data:image/png;base64,iVBOR$w0KGgo=", 422, kMalformed, none, ""},
        {"base64 cut short", "data:image/png;base64,iVBORw0KGgo", 422, kMalformed, none, ""},
        {"base64 with a line break", "data:image/png;base64,iVBORw0K\nGgo=", 422, kMalformed, none, ""},
    };
    const auto products = integer("SELECT COUNT(*) FROM produtos");
    int created = 0;
    for (const auto& c : cases) {
        const auto answer = create(record(c.url));
        // The success branch below reads id and imagem_path from the answer, so an unexpected
        // refusal has to stop here.
        ASSERT_EQ(answer.status, c.status) << c.what << ": " << answer.text;
        if (c.status != 201) {
            EXPECT_EQ(answer.body.value("detail", ""), c.detail) << c.what;
            // An edit reads the picture the same way.
            const auto edited = edit(kSugar, record(c.url));
            EXPECT_EQ(edited.status, c.status) << "edit, " << c.what << ": " << edited.text;
            EXPECT_EQ(edited.body.value("detail", ""), c.detail) << "edit, " << c.what;
            continue;
        }
        ++created;
        const std::int64_t id = answer.body["id"];
        const std::string path = answer.body["imagem_path"];
        // The name is the product's id, a dash, 16 lower-case hexadecimal digits and the extension
        // found from the bytes, for example 51-0123456789abcdef.png. The doubled backslash makes
        // the dot literal in the expression.
        EXPECT_TRUE(std::regex_match(
            path, std::regex("/produtos-v28/imagens/" + std::to_string(id) + "-[0-9a-f]{16}\\." + c.detail)))
            << c.what << ": " << path;
        EXPECT_EQ(storedPath(id), path) << c.what;
        const auto served = fetch(path);
        EXPECT_EQ(served.status, 200) << c.what << ": " << served.body;
        // Reads every Content-Type header, so a second one with another value would fail here,
        // where looking at the first alone would miss it.
        EXPECT_EQ(http::allValues(served.headers, "Content-Type"), std::vector<std::string>{c.servedAs}) << c.what;
        EXPECT_EQ(served.body, c.kept) << c.what;
        EXPECT_EQ(fileBytes(nameIn(path)), c.kept) << c.what;
    }
    // Seven cases are accepted, so exactly seven rows are added; refusals leave no product behind.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM produtos"), products + created);
    EXPECT_EQ(files().size(), static_cast<std::size_t>(created));  // nothing left by the refusals
    // Each refused picture was also sent in an edit of the sugar, which must still have none.
    EXPECT_EQ(storedPath(kSugar), "");
}

TEST_F(ProductImagesTest, APictureOfExactly5MBIsKeptAndOneByteMoreIsRefused) {
    std::string largest = kPng;
    // 5 × 1024 × 1024 = 5242880. Filling up a real PNG leaves its opening bytes in place, so it is
    // still recognised and size alone decides.
    largest.resize(5242880, '\x07');
    const auto [id, path] = withImage(dataUrl("image/png", largest));
    // withImage only records a failure, and the rest of this test makes no sense without a stored
    // picture.
    ASSERT_NE(id, 0);
    const auto served = fetch(path);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body.size(), 5242880u);
    // Compared as a truth value so that a mismatch does not print two texts of five megabytes
    // each.
    EXPECT_TRUE(served.body == largest);

    // This picture has 5242881 bytes. In base64 both it and the accepted one take 6990508
    // characters and differ only in the padding, so the bound has to be judged on decoded bytes
    // and not on the length of the text.
    const auto over = create(record(dataUrl("image/png", largest + '\x07')));
    EXPECT_EQ(over.status, 422);
    EXPECT_EQ(over.body.value("detail", ""), kTooLarge);
    const auto overOnEdit = edit(id, record(dataUrl("image/png", largest + '\x07')));
    EXPECT_EQ(overOnEdit.status, 422);
    EXPECT_EQ(overOnEdit.body.value("detail", ""), kTooLarge);
    // Neither refused picture may leave a file, nor may the refused edit disturb the one already
    // stored.
    EXPECT_EQ(files(), std::set<std::string>{nameIn(path)});
    EXPECT_EQ(storedPath(id), path);
}

TEST_F(ProductImagesTest, ThePictureIsServedOnlyToWhoMaySeeProductsAndTheBrowserMayKeepIt) {
    const auto [id, path] = withImage(dataUrl("image/webp", kWebp));
    const auto served = fetch(path, "caixa");
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, kWebp);
    // A year in seconds, 365 × 24 × 3600. Keeping it that long without asking again works because
    // a replaced picture gets a new name, so the content behind one path does not change.
    // "private" keeps it out of shared caches, as reading it needs a permission.
    EXPECT_EQ(http::firstValue(served.headers, "Cache-Control").value_or(""), "private, max-age=31536000, immutable");
    EXPECT_EQ(http::firstValue(served.headers, "Content-Disposition").value_or(""),
              "inline; filename=\"" + nameIn(path) + "\"");
    EXPECT_EQ(http::firstValue(served.headers, "X-Content-Type-Options").value_or(""), "nosniff");

    // A signed-in user who may not see products gets 403; the request below carries no token and
    // gets 401.
    const auto refused = call("GET", path, token("financeiro"));
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(call("GET", path).status, 401);
}

TEST_F(ProductImagesTest, EditsKeepReplaceOrRemoveThePictureAndItsFileGoesOnlyAfterTheSave) {
    const auto [id, first] = withImage(dataUrl("image/png", kPng));
    // Counted after the creation, so the total at the end covers the edits alone.
    const auto logLines = integer("SELECT COUNT(*) FROM registro_atividades");

    // The form sends back the path it was given: the picture stays.
    auto answer = edit(id, record(first, {{"nome", "Mesma foto"}}));
    ASSERT_EQ(answer.status, 200) << answer.text;
    EXPECT_EQ(answer.body["imagem_path"], first);
    EXPECT_EQ(files(), std::set<std::string>{nameIn(first)});
    EXPECT_EQ(fetch(first).body, kPng);

    // A new picture replaces it; the old file is gone once the save is done.
    answer = edit(id, record(dataUrl("image/jpeg", kJpeg)));
    ASSERT_EQ(answer.status, 200) << answer.text;
    const std::string second = answer.body["imagem_path"];
    // The path must change with the picture: a browser told to keep the old one for a year would
    // otherwise go on showing it.
    EXPECT_NE(second, first);
    EXPECT_TRUE(second.ends_with(".jpg")) << second;
    EXPECT_EQ(files(), std::set<std::string>{nameIn(second)});
    EXPECT_EQ(fetch(second).body, kJpeg);
    const auto old = call("GET", first, token("gerente"));
    EXPECT_EQ(old.status, 404);
    EXPECT_EQ(old.body.value("detail", ""), kNotFound);

    // The replaced path, sent again by a form opened before, names nothing
    // this product has any more.
    answer = edit(id, record(first));
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(answer.body.value("detail", ""), kNotItsImage);
    // The refused edit must leave the JPEG in place, both in the row and on disk.
    EXPECT_EQ(storedPath(id), second);

    // An empty value removes the picture and its file.
    answer = edit(id, record(""));
    ASSERT_EQ(answer.status, 200) << answer.text;
    // Accepts a member that is empty or left out; the column read below shows that the path is
    // really gone.
    EXPECT_EQ(answer.body.value("imagem_path", ""), "");
    EXPECT_EQ(storedPath(id), "");
    EXPECT_EQ(files(), std::set<std::string>{});
    EXPECT_EQ(call("GET", second, token("gerente")).status, 404);

    // One activity line per save, whatever happened to the picture.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM registro_atividades"), logLines + 3);
}

TEST_F(ProductImagesTest, ASaveThatFailsLeavesNoFileAndTheOldPictureInPlace) {
    // The code P0001 is the coffee's: 409 after the picture was written.
    const auto created = create(record(dataUrl("image/png", kPng), {{"codigo", "P0001"}}));
    EXPECT_EQ(created.status, 409) << created.text;
    EXPECT_EQ(files(), std::set<std::string>{});

    const auto [id, path] = withImage(dataUrl("image/png", kPng));
    // The new picture is valid and the conflict lies in the code alone, so the refusal comes from
    // the save and not from reading the picture.
    const auto edited = edit(id, record(dataUrl("image/webp", kWebp), {{"codigo", "P0001"}}));
    EXPECT_EQ(edited.status, 409) << edited.text;
    // One comparison covers both dangers: a WEBP left behind by the failed save, and a PNG deleted
    // before the save was certain.
    EXPECT_EQ(files(), std::set<std::string>{nameIn(path)});
    EXPECT_EQ(storedPath(id), path);
    EXPECT_EQ(fetch(path).body, kPng);

    // A removal follows the same order. Were the file deleted before the row is saved, this 409
    // would leave the product naming a picture that no longer exists.
    const auto removed = edit(id, record("", {{"codigo", "P0001"}}));
    EXPECT_EQ(removed.status, 409) << removed.text;
    EXPECT_EQ(files(), std::set<std::string>{nameIn(path)});

    // No such product exists, so a file written for it would have no row to name it.
    const auto missing = edit(99999, record(dataUrl("image/png", kPng)));
    EXPECT_EQ(missing.status, 404) << missing.text;
    EXPECT_EQ(files(), std::set<std::string>{nameIn(path)});
}

TEST_F(ProductImagesTest, ARecordNamesNoOtherProductsPictureAndOtherTextIsKeptAsAName) {
    const auto [owner, path] = withImage(dataUrl("image/png", kPng));
    const auto [other, otherPath] = withImage(dataUrl("image/jpeg", kJpeg));

    // The path is well formed and its file exists, but another product holds it. Accepting it
    // would let two records share one file, and replacing either picture would delete it for both.
    const auto taken = edit(other, record(path));
    EXPECT_EQ(taken.status, 422);
    EXPECT_EQ(taken.body.value("detail", ""), kNotItsImage);
    // A product being created has no picture yet, so a stored path cannot be its own.
    const auto takenOnCreate = create(record(path));
    EXPECT_EQ(takenOnCreate.status, 422);
    EXPECT_EQ(takenOnCreate.body.value("detail", ""), kNotItsImage);
    EXPECT_EQ(storedPath(other), otherPath);
    EXPECT_EQ(files(), (std::set<std::string>{nameIn(path), nameIn(otherPath)}));

    // A path from elsewhere is a name the screen shows, not a file the
    // service holds; replacing the stored picture with it removes the file.
    const auto named = edit(other, record("C:\\fotos\\cafe.jpg"));
    ASSERT_EQ(named.status, 200) << named.text;
    EXPECT_EQ(named.body["imagem_path"], "C:\\fotos\\cafe.jpg");
    EXPECT_EQ(files(), std::set<std::string>{nameIn(path)});
    EXPECT_EQ(fetch(path).body, kPng);
}

TEST_F(ProductImagesTest, NamesThatTryToReachOtherFilesAreNeverServed) {
    const auto [id, path] = withImage(dataUrl("image/png", kPng));
    const std::string name = nameIn(path);
    // Files a wrong name could reach: the database beside the folder, one in
    // the folder under a name of another shape, and one under a valid name
    // that no product names (a picture being saved, or one left behind).
    std::ofstream(folder() + "/segredo.png") << "segredo";
    // Has the shape of a stored name, so only asking whether a product names it can tell it from a
    // real picture.
    std::ofstream(folder() + "/1-00000000000000ff.png") << "orfao";
    std::ofstream(folder() + "/." + name + ".parcial") << "parcial";
    // The encoded forms matter because %2F becomes a slash only once decoded, which can be after
    // the path was split. After %00 a C function would see the name end and open the real picture.
    // The upper-case .PNG could reach the same file on a disk that ignores case, and the added 0
    // leaves the number of the id unchanged while the name differs. All of them must fail, though
    // some come close to a picture this user may see.
    const std::string targets[] = {
        "/produtos-v28/imagens/..%2Fmervana.db",
        "/produtos-v28/imagens/..%2F..%2Fetc%2Fpasswd",
        "/produtos-v28/imagens/%2e%2e%2fmervana.db",
        "/produtos-v28/imagens/..",
        "/produtos-v28/imagens/%2e%2e",
        "/produtos-v28/imagens/..%5Cmervana.db",
        "/produtos-v28/imagens/segredo.png",
        "/produtos-v28/imagens/1-00000000000000ff.png",
        "/produtos-v28/imagens/." + name + ".parcial",
        "/produtos-v28/imagens/" + name + "%00.png",
        "/produtos-v28/imagens/" + name + "%2F",
        "/produtos-v28/imagens/" + name.substr(0, name.size() - 4) + ".PNG",
        "/produtos-v28/imagens/0" + name,
        "/produtos-v28/imagens/%2F" + name,
        "/produtos-v28/imagens/imagens-produtos%2F" + name,
        "/produtos-v28/imagens/" + name + "/x",
    };
    for (const auto& target : targets) {
        const auto answer = call("GET", target, token("gerente"));
        // Either status counts as a refusal; what matters is that no content comes back.
        EXPECT_TRUE(answer.status == 404 || answer.status == 400) << target << ": " << answer.status;
        EXPECT_EQ(answer.text.find("segredo"), std::string::npos) << target;
        // A SQLite database file begins with this word, so finding it would mean that the database
        // itself was served.
        EXPECT_EQ(answer.text.find("SQLite"), std::string::npos) << target;
    }
    // The picture under its exact name is still served, so the refusals above do not come from a
    // route that refuses everything.
    EXPECT_EQ(fetch(path).body, kPng);
}

TEST_F(ProductImagesTest, WhatASaveCutShortLeftIsRemovedAtStartAndNothingElse) {
    const auto [id, path] = withImage(dataUrl("image/png", kPng));
    // A picture being written has a leading dot and the ending .parcial around its final name.
    // These two stand for saves that stopped half way, one with some content and one still empty.
    std::ofstream(folder() + "/.7-00000000000000aa.png.parcial") << "metade";
    std::ofstream(folder() + "/.7-00000000000000bb.webp.parcial") << "";
    // Returns how many files it removed. The finished picture is not counted and must survive, as
    // the next lines check.
    EXPECT_EQ(removeUnfinishedImages(config_), 2);
    EXPECT_EQ(files(), std::set<std::string>{nameIn(path)});
    EXPECT_EQ(fetch(path).body, kPng);
}

// The lists carry no picture at all; the record the form opens carries its
// stored path, never the bytes.
TEST_F(ProductImagesTest, ListsCarryNoPictureAndTheRecordItsPathNeverItsBytes) {
    const auto [id, path] = withImage(dataUrl("image/png", kPng));
    ASSERT_NE(id, 0);
    const std::string record = "/produtos-v28/" + std::to_string(id) + "?unidade_id=1";
    // The first two are lists and the third is the single record; none of them may carry the
    // picture itself.
    for (const std::string target : {std::string("/produtos-v28?unidade_id=1"), std::string("/produtos?unidade_id=1"), record}) {
        const auto answer = call("GET", target, token("gerente"));
        ASSERT_EQ(answer.status, 200);
        EXPECT_EQ(answer.text.find("data:"), std::string::npos) << target;
        // The base64 of a PNG begins with these characters, so this also catches the bytes sent
        // without the "data:" in front.
        EXPECT_EQ(answer.text.find("iVBORw0KGgo"), std::string::npos) << target;
    }
    // This product has a picture, so the member is missing because the list does not carry it and
    // not because it is empty.
    EXPECT_EQ(call("GET", "/produtos-v28?unidade_id=1", token("gerente")).text.find("imagem_path"), std::string::npos);
    EXPECT_EQ(call("GET", record, token("gerente")).body["imagem_path"], path);
}

}  // namespace
}  // namespace mervana::service::testing

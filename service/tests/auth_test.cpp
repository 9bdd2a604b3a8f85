// Signing in, sessions and password reset.

#include "service/src/auth/auth_routes.hpp"
#include "service/src/auth/login_throttle.hpp"
#include "service/src/auth/secrets.hpp"
#include "service/tests/support/service_fixture.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace mervana::service::testing {
namespace {

namespace fs = std::filesystem;

// Counts the slow work (Argon2id hashes and checks) done while it lives.
class SlowWorkCount {
public:
    // The hook is shared by the whole process and keeps a pointer to this object. The atomic
    // member rules out copying and moving, so that pointer stays valid until the destructor takes
    // the hook away.
    SlowWorkCount() { secrets::onSlowWork([this] { ++count_; }); }
    // Must run before count_ is gone; otherwise the next hash or check would write to a dead
    // object.
    ~SlowWorkCount() { secrets::onSlowWork({}); }
    // The work done since the last call.
    int take() { return count_.exchange(0); }

private:
    // Atomic because the burst tests send requests in parallel, and the hook may then run on
    // several threads at once.
    std::atomic<int> count_{0};
};

// In a parallel burst it is not known which request gets which answer, so those tests check how
// often a status occurs and not where.
int countOf(const std::vector<Answer>& answers, int status) {
    return static_cast<int>(std::count_if(answers.begin(), answers.end(), [&](const Answer& a) { return a.status == status; }));
}

// Sessions are stored by this digest: SHA-256 in lower-case hex, checked
// here against known values, so the tests below may use it.
TEST(TokenDigestTest, IsSha256InLowerCaseHex) {
    const struct {
        const char* text;
        const char* digest;
    } known[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const auto& k : known) EXPECT_EQ(secrets::digest(k.text), k.digest) << k.text;
}

using SignInTest = ServiceTest;

TEST_F(SignInTest, RightPasswordGivesATokenStoredOnlyAsItsDigestForTwelveHours) {
    const auto answer = login("caixa", kDemoPassword);
    ASSERT_EQ(answer.status, 200) << answer.text;
    const std::string token = answer.body.at("access_token");
    EXPECT_EQ(answer.body["token_type"], "bearer");
    // 64 lower-case hex digits and nothing else, since regex_match has to cover the whole text.
    // This also means the token can be put between quotes in the queries below.
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}"))) << token;
    EXPECT_EQ(call("GET", "/me", token).body["usuario"], "caixa");

    // Looked up twice: the token itself must not be found, its digest must. The lifetime is the
    // difference of two stored columns, 43200 seconds, so the test does not depend on the clock.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM sessoes WHERE token_hash = '" + token + "'"), 0);
    EXPECT_EQ(integer("SELECT expira_em - criado_em FROM sessoes WHERE token_hash = '" + secrets::digest(token) + "'"),
              12 * 60 * 60);
}

TEST_F(SignInTest, LoginIgnoresCaseAndSurroundingBlanks) {
    for (const char* spelling : {"CAIXA", "Caixa", "  caixa\t"}) {
        const auto answer = login(spelling, kDemoPassword);
        ASSERT_EQ(answer.status, 200) << spelling << ": " << answer.text;
        EXPECT_EQ(call("GET", "/me", answer.body["access_token"]).body["usuario"], "caixa") << spelling;
    }
}

// Compares the whole answer text, because a different message would reveal which logins exist even
// with the same status. The wrong password goes to a fresh user, so the failure does not count
// against a login that other tests share.
TEST_F(SignInTest, WrongPasswordAndUnknownUserGetTheSameRefusal) {
    const auto wrong = login(newUser(), "senha-errada");
    const auto unknown = login(uniqueName("ninguem"), kDemoPassword);
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(wrong.text, unknown.text);
    EXPECT_FALSE(wrong.body.contains("access_token"));
}

TEST_F(SignInTest, InactiveAccountAnswersExactlyAsAWrongPasswordAndItsSessionsAre403) {
    // Taken and tried while the account is still active, so the 403 at the end can only come from
    // the deactivation.
    const auto& open = token("vendedor");
    ASSERT_EQ(call("GET", "/me", open).status, 200);
    exec("UPDATE usuarios SET ativo = 0 WHERE usuario = 'vendedor'");
    const std::string active = newUser();
    SlowWorkCount work;
    // Uses the right password on purpose: the account's state must not show even to a caller who
    // has it.
    const auto inactive = login("vendedor", kDemoPassword);
    const int inactiveWork = work.take();
    const auto wrong = login(active, "senha-errada");
    const int wrongWork = work.take();
    EXPECT_EQ(inactive.status, 401) << inactive.text;
    EXPECT_EQ(inactive.text, wrong.text) << "the right password of an inactive account tells nothing";
    EXPECT_EQ(inactiveWork, wrongWork) << "and costs what a wrong password costs";
    EXPECT_EQ(inactiveWork, 1);
    // Whoever already holds a session knows the password: for them the
    // account's state is no secret.
    EXPECT_EQ(call("GET", "/me", open).status, 403);
    EXPECT_EQ(call("GET", "/produtos?unidade_id=1", open).status, 403);
}

// An unknown login has no stored hash to check against, yet it must cost one slow check all the
// same, or its quicker answer would show that the login does not exist.
TEST_F(SignInTest, AnUnknownLoginCostsOnePasswordCheckAsAWrongPasswordDoes) {
    SlowWorkCount work;
    EXPECT_EQ(login(uniqueName("ninguem"), kDemoPassword).status, 401);
    EXPECT_EQ(work.take(), 1);
    // newUser() runs while the count is on, so it must do no slow work itself for the result to be
    // 1.
    EXPECT_EQ(login(newUser(), "senha-errada").status, 401);
    EXPECT_EQ(work.take(), 1);
}

TEST_F(SignInTest, FiveFailuresLockTheLoginEvenForTheRightPassword) {
    const std::string user = newUser();
    // These five attempts use up the limit. Each is still checked and answered 401; the sixth gets
    // 429 whatever its password.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(login(user, "senha-errada").status, 401) << "attempt " << i + 1;
    EXPECT_EQ(login(user, kDemoPassword).status, 429);
    std::string shouted = user;
    std::transform(shouted.begin(), shouted.end(), shouted.begin(), ::toupper);
    EXPECT_EQ(login(shouted, kDemoPassword).status, 429) << "another spelling of the same login";
    EXPECT_EQ(login("gerente", kDemoPassword).status, 200) << "other logins are not locked";
}

TEST_F(SignInTest, ASuccessClearsEarlierFailures) {
    const std::string user = newUser();
    // Four failures are one short of the lock. Had the success not cleared them, the next failure
    // would be the fifth and the last sign-in would get 429 instead of 200.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(login(user, "senha-errada").status, 401);
    ASSERT_EQ(login(user, kDemoPassword).status, 200);
    ASSERT_EQ(login(user, "senha-errada").status, 401);
    EXPECT_EQ(login(user, kDemoPassword).status, 200) << "only one failure since the last success";
}

// If an attempt were counted only after its check, requests running side by side would all see a
// low count and be checked. Counting first lets exactly 5 of the 31 through and refuses the other
// 26 without slow work.
TEST_F(SignInTest, AParallelBurstOfWrongPasswordsGetsFiveChecks) {
    const std::string user = newUser();
    SlowWorkCount work;
    const auto answers = together(31, [&] { return login(user, "senha-errada"); });
    EXPECT_EQ(countOf(answers, 401), 5);
    EXPECT_EQ(countOf(answers, 429), 26);
    EXPECT_EQ(work.take(), 5) << "each attempt counts before its password is checked";
    EXPECT_EQ(login(user, kDemoPassword).status, 429);
    EXPECT_EQ(work.take(), 0);
}

TEST_F(SignInTest, ALoginLongerThanAnEmailAddressIsRefusedBeforeAnythingIsCheckedOrRemembered) {
    // Earlier sign-ins may already have left entries in the shared throttle, so the test compares
    // sizes and does not expect zero.
    const std::size_t kept = signInThrottle().size();
    SlowWorkCount work;
    // 255 is one character above the limit, and 8 << 20 is 8388608 characters. Both are spelled as
    // size_t because the braced list needs a single type.
    for (const std::size_t length : {std::size_t{255}, std::size_t{8} << 20}) {
        const auto answer = login(std::string(length, 'x'), kDemoPassword);
        EXPECT_EQ(answer.status, 422) << length;
        EXPECT_NE(answer.body.value("detail", "").find("254"), std::string::npos) << answer.text;
    }
    EXPECT_EQ(work.take(), 0);
    EXPECT_EQ(signInThrottle().size(), kept);
    // Both routes get the same body, which has the fields of either. The code and the new password
    // are well formed, so only the 300-character login is left to cause the 422.
    for (const char* route : {"/auth/esqueci-senha", "/auth/redefinir-senha"})
        EXPECT_EQ(call("POST", route, {},
                       {{"usuario", std::string(300, 'x')}, {"codigo", "123456"}, {"nova_senha", "senha-nova-123"}})
                      .status,
                  422)
            << route;
    EXPECT_EQ(work.take(), 0);
    // 254 characters are a login like any other.
    EXPECT_EQ(login(uniqueName("pessoa") + std::string(240, 'y'), kDemoPassword).status, 401);
}

// With room for three logins, one is locked by using up its attempts and fifty others are then
// tried once each. The locked entry must outlast them, or a lock could be lifted simply by trying
// enough other names.
TEST(LoginThrottleTest, KeepsAtMostItsCapacityAndForgetsALockedLoginLast) {
    LoginThrottle throttle(3);
    for (int i = 0; i < LoginThrottle::kMaxAttempts; ++i) ASSERT_TRUE(throttle.reserve("alvo"));
    EXPECT_FALSE(throttle.reserve("ALVO")) << "one entry for every spelling";
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(throttle.reserve("outro" + std::to_string(i)));
        EXPECT_LE(throttle.size(), 3u);
    }
    EXPECT_FALSE(throttle.reserve("alvo")) << "logins guessed once went first";
    // A success removes the entry whatever the spelling, so the next attempt is accepted again.
    throttle.succeeded("Alvo");
    EXPECT_TRUE(throttle.reserve("alvo"));
}

TEST(LoginThrottleTest, ExpiredLoginsAreForgottenAndUnlocked) {
    auto now = LoginThrottle::Clock::now();
    // The throttle reads the time through this lambda, which refers to now. Moving now forward
    // lets the window pass without waiting.
    LoginThrottle throttle(100, [&] { return now; });
    for (int i = 0; i < LoginThrottle::kMaxAttempts; ++i) ASSERT_TRUE(throttle.reserve("alvo"));
    // Together with the locked login this fills the capacity of 100 exactly, so the next new login
    // has to make room.
    for (int i = 0; i < 99; ++i) ASSERT_TRUE(throttle.reserve("outro" + std::to_string(i)));
    EXPECT_FALSE(throttle.reserve("alvo"));
    now += LoginThrottle::kWindow - std::chrono::seconds(1);
    EXPECT_FALSE(throttle.reserve("alvo")) << "still within the window";
    // The time is now exactly kWindow after the first attempts, which already counts as expired.
    now += std::chrono::seconds(1);
    // Dropping a single entry would leave the size at 100, so the 1 expected below shows that the
    // expired ones went together. It also shows that the refused attempts did not renew the lock,
    // as that entry would then still be there.
    EXPECT_TRUE(throttle.reserve("mais-um"));
    EXPECT_EQ(throttle.size(), 1u) << "making room dropped every expired login";
    EXPECT_TRUE(throttle.reserve("alvo"));
}

using SignOutTest = ServiceTest;

// The user caixa has three sessions here: the two opened below and the one behind token("caixa").
// Only the first may end.
TEST_F(SignOutTest, EndsExactlyTheSessionOfTheRequest) {
    const std::string first = login("caixa", kDemoPassword).body.at("access_token");
    const std::string second = login("caixa", kDemoPassword).body.at("access_token");
    const auto answer = call("POST", "/auth/logout", first);
    ASSERT_EQ(answer.status, 200) << answer.text;
    EXPECT_EQ(answer.body["mensagem"], "Sessão encerrada.");
    EXPECT_EQ(call("GET", "/me", first).status, 401);
    EXPECT_EQ(call("GET", "/me", second).status, 200) << "the user's other sessions stay";
    EXPECT_EQ(call("GET", "/me", token("caixa")).status, 200);
    EXPECT_EQ(call("GET", "/me", token("admin")).status, 200);
    // The row is deleted, not merely marked as ended.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM sessoes WHERE token_hash = '" + secrets::digest(first) + "'"), 0);

    EXPECT_EQ(call("POST", "/auth/logout", first).status, 401) << "an ended session is unknown";
    EXPECT_EQ(call("POST", "/auth/logout").status, 401);
    EXPECT_EQ(call("POST", "/auth/logout", "nao-e-um-token").status, 401);
    // The route accepts POST only; a live token does not change that.
    EXPECT_EQ(call("GET", "/auth/logout", second).status, 405);
}

using SessionTest = ServiceTest;

TEST_F(SessionTest, OnlyABearerTokenOfALiveSessionOpensTheService) {
    const std::string& live = token("caixa");
    const struct {
        const char* name;
        // The optional separates a request with no Authorization header from one whose header is
        // empty.
        std::optional<std::string> authorization;
        int status;
    } cases[] = {
        {"no header", std::nullopt, 401},
        {"empty header", "", 401},
        {"scheme alone", "Bearer", 401},
        {"scheme and a blank", "Bearer ", 401},
        {"garbage token", "Bearer nao-e-um-token", 401},
        {"token without scheme", live, 401},
        {"basic scheme", "Basic " + live, 401},
        {"token with a character more", "Bearer " + live + "0", 401},
        {"stored digest used as token", "Bearer " + secrets::digest(live), 401},
        {"bearer token", "Bearer " + live, 200},
        {"scheme in lower case", "bearer " + live, 200},
    };
    for (const auto& c : cases) {
        // Built by hand because call() takes just a token, while these cases need control over the
        // whole header value, the scheme included.
        http::Request request{"GET", "/me", {}, ""};
        if (c.authorization) request.headers.emplace_back("Authorization", *c.authorization);
        EXPECT_EQ(send(request).status, c.status) << c.name;
    }
}

TEST_F(SessionTest, ExpiredSessionIsRefused) {
    ASSERT_EQ(call("GET", "/me", token("gerente")).status, 200);
    // Expires the sessions of all users at once, so admin is refused as well. The test relies on
    // token() handing out sessions that existed before this update; a fresh sign-in would be
    // answered with 200.
    exec("UPDATE sessoes SET expira_em = 0");
    EXPECT_EQ(call("GET", "/me", token("gerente")).status, 401);
    EXPECT_EQ(call("GET", "/vendas?unidade_id=1", token("admin")).status, 401);
}

class PasswordResetTest : public ServiceTest {
protected:
    // With the error_code overload a directory that cannot be opened gives an empty set instead of
    // an exception, so the tests may ask before any message has been written.
    std::set<fs::path> outbox() const {
        std::set<fs::path> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir_.file("outbox"), ec)) files.insert(entry.path());
        return files;
    }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Sent with an empty token, as someone who forgot the password has no session.
    Answer forgot(const std::string& user) const { return call("POST", "/auth/esqueci-senha", {}, {{"usuario", user}}); }

    Answer reset(const std::string& user, const std::string& code, const std::string& password) const {
        return call("POST", "/auth/redefinir-senha", {},
                    {{"usuario", user}, {"codigo", code}, {"nova_senha", password}});
    }

    // Asks for a code and reads it from the message left in the outbox.
    std::string requestCode(const std::string& user) {
        // Messages stay in the outbox, so the new one is found by comparing the listing before and
        // after the request.
        const auto before = outbox();
        EXPECT_EQ(forgot(user).status, 200);
        std::vector<fs::path> added;
        for (const auto& file : outbox())
            if (!before.count(file)) added.push_back(file);
        // An ASSERT cannot be used in a function that returns a value. The failure is recorded and
        // an empty code returned, which callers catch by checking for a length of 6.
        if (added.size() != 1) {
            ADD_FAILURE() << "expected one new message, found " << added.size();
            return {};
        }
        return codeIn(read(added.front()));
    }

    static std::string codeIn(const std::string& message) {
        std::smatch match;
        // Finds the first run of exactly six digits: "code 123456." gives 123456, while 12345678
        // gives nothing. std::regex has no lookbehind, so the character before the digits is
        // matched too and the code is taken from group 1.
        if (!std::regex_search(message, match, std::regex("(?:^|\\D)(\\d{6})(?!\\d)"))) return {};
        return match[1];
    }

    // Always six digits and always different from the given code. A fixed wrong code could now and
    // then be the right one and make a test fail at random.
    static std::string otherCode(const std::string& code) { return code == "000000" ? "111111" : "000000"; }
};

TEST_F(PasswordResetTest, SameAnswerForAnyLoginAndTheCodeOnlyInAPrivateOutboxFile) {
    // Asked first, while the outbox is still empty, so the empty listing proves that no message
    // was written for an unknown login.
    const auto unknown = forgot(uniqueName("ninguem"));
    EXPECT_EQ(unknown.status, 200);
    EXPECT_TRUE(unknown.body["mensagem"].is_string());
    EXPECT_TRUE(outbox().empty());

    const auto known = forgot("caixa");
    EXPECT_EQ(known.text, unknown.text);
    const auto files = outbox();
    ASSERT_EQ(files.size(), 1u);
    struct stat st{};
    ASSERT_EQ(::stat(files.begin()->c_str(), &st), 0);
    // The mask removes the file type bits; what remains must be read and write for the owner and
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string code = codeIn(read(*files.begin()));
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(known.text.find(code), std::string::npos);
    // Reads the column as text from the only row there is, and expects the code not to appear in
    // it.
    const std::string stored = db_->connect()->execAndGet("SELECT codigo_hash FROM codigos_redefinicao").getString();
    EXPECT_EQ(stored.find(code), std::string::npos);

    EXPECT_EQ(forgot("caixa").text, unknown.text);
    EXPECT_EQ(outbox().size(), 1u) << "a second code within the minute is not sent";

    exec("UPDATE usuarios SET ativo = 0 WHERE usuario = 'vendedor'");
    EXPECT_EQ(forgot("vendedor").text, unknown.text);
    EXPECT_EQ(outbox().size(), 1u) << "no code for an inactive user";
}

TEST_F(PasswordResetTest, FiveWrongCodesSpendTheCode) {
    const std::string code = requestCode("caixa");
    ASSERT_EQ(code.size(), 6u);
    const auto first = reset("caixa", otherCode(code), "senha-nova-123");
    EXPECT_EQ(first.status, 400);
    // Starts at 1 because the request above was already the first wrong code, which makes five in
    // all.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(reset("caixa", otherCode(code), "senha-nova-123").status, 400);
    const auto spent = reset("caixa", code, "senha-nova-123");
    EXPECT_EQ(spent.status, 400);
    // The right code on a spent entry gets the same text as a wrong one, so the answer does not
    // reveal that the code was right.
    EXPECT_EQ(spent.text, first.text);
    EXPECT_EQ(login("caixa", kDemoPassword).status, 200) << "the password did not change";
}

TEST_F(PasswordResetTest, ExpiredCodeAndUnknownUserAreRefusedAlike) {
    const std::string code = requestCode("caixa");
    ASSERT_EQ(code.size(), 6u);
    // Moves the expiry to one second ago. strftime returns the Unix time as text, and the cast
    // turns it into a number.
    exec("UPDATE codigos_redefinicao SET expira_em = CAST(strftime('%s', 'now') AS INTEGER) - 1");
    const auto expired = reset("caixa", code, "senha-nova-123");
    EXPECT_EQ(expired.status, 400);
    EXPECT_EQ(reset(uniqueName("ninguem"), code, "senha-nova-123").text, expired.text);
}

// The minimum length is counted in characters, not bytes: seven accented letters take 14 bytes in
// UTF-8 and are still refused, while "açúcar-8" passes with eight characters.
TEST_F(PasswordResetTest, IncompleteRequestsAreRefusedWithoutSpendingTheCode) {
    const std::string code = requestCode("caixa");
    ASSERT_EQ(code.size(), 6u);
    const nlohmann::json base = {{"usuario", "caixa"}, {"codigo", code}, {"nova_senha", "senha-nova-123"}};
    const struct {
        const char* name;
        nlohmann::json patch;
    } cases[] = {
        {"seven characters", {{"nova_senha", "1234567"}}},
        {"seven accented characters", {{"nova_senha", "ááááááá"}}},
        {"no new password", {{"nova_senha", nullptr}}},
        {"blank new password", {{"nova_senha", ""}}},
        {"no code", {{"codigo", nullptr}}},
        {"no login", {{"usuario", nullptr}}},
    };
    // There are six cases, one more than the wrong codes an entry survives. If these refusals
    // counted as attempts, the valid reset after the loop would fail.
    for (const auto& c : cases) {
        auto body = base;
        // In a merge patch a null removes the field, so the null cases send a body without it. The
        // patch changes the json in place, hence the fresh copy of base each time.
        body.merge_patch(c.patch);
        EXPECT_EQ(call("POST", "/auth/redefinir-senha", {}, body).status, 422) << c.name;
    }
    EXPECT_EQ(reset("caixa", code, "açúcar-8").status, 200) << "eight characters are enough";
}

TEST_F(PasswordResetTest, AShortNewPasswordIsRefusedInTheRulesWords) {
    const std::string code = requestCode("caixa");
    ASSERT_EQ(code.size(), 6u);
    // Seven characters is one short of the limit. The same code is used again below with exactly
    // eight.
    const auto answer = reset("caixa", code, "1234567");
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(answer.body["detail"], "A nova senha deve ter pelo menos 8 caracteres.");
    EXPECT_EQ(reset("caixa", code, "12345678").status, 200) << "the refusal did not spend the code";
}

TEST_F(PasswordResetTest, SuccessReplacesThePasswordAndEndsTheUsersSessions) {
    // Holds the session opened before the reset, which must stop working although nobody signed it
    // out.
    const std::string& before = token("caixa");
    const std::string code = requestCode("caixa");
    ASSERT_EQ(code.size(), 6u);
    // Spelled in capitals while the code was asked for as "caixa", so the reset must also treat
    // both as one login.
    const auto answer = reset("CAIXA", code, "outra-senha-forte");
    ASSERT_EQ(answer.status, 200) << answer.text;
    EXPECT_TRUE(answer.body["mensagem"].is_string());

    EXPECT_EQ(call("GET", "/me", before).status, 401);
    EXPECT_EQ(call("GET", "/me", token("gerente")).status, 200) << "other users keep their sessions";
    EXPECT_EQ(login("caixa", kDemoPassword).status, 401);
    EXPECT_EQ(login("caixa", "outra-senha-forte").status, 200);
    EXPECT_EQ(reset("caixa", code, "mais-uma-senha").status, 400) << "a code works once";
}

// The work must not depend on whether a code is sent, or the time taken would show which logins
// exist and are active.
TEST_F(PasswordResetTest, EveryAnswerOfForgotPasswordCostsTheSameSlowWork) {
    exec("UPDATE usuarios SET ativo = 0 WHERE usuario = 'vendedor'");
    SlowWorkCount work;
    const struct {
        const char* name;
        std::string login;
    } cases[] = {
        {"an unknown login", uniqueName("ninguem")},
        {"a login that gets a code", "caixa"},
        {"the same login again within the minute", "caixa"},
        {"another spelling of it within the minute", "CAIXA"},
        {"an inactive login", "vendedor"},
    };
    std::string first;
    for (const auto& c : cases) {
        const auto answer = forgot(c.login);
        EXPECT_EQ(answer.status, 200) << c.name;
        // The first answer, for the unknown login, becomes the text the others must match.
        if (first.empty()) first = answer.text;
        EXPECT_EQ(answer.text, first) << c.name;
        EXPECT_EQ(work.take(), 1) << c.name;
    }
    EXPECT_EQ(outbox().size(), 1u);
}

TEST_F(PasswordResetTest, NoPasswordOrCodeIsHashedOrCheckedWhileTheWriteLockIsHeld) {
    // From a connection of its own that never waits: the write lock is
    // free unless a transaction of the request holds it.
    int held = 0;
    // Plain ints are enough, as this test sends its requests one after another.
    int checked = 0;
    secrets::onSlowWork([&] {
        ++checked;
        // Opened anew for each hash or check, inside the request being tested. If the probe waited
        // for the lock, it would wait for the very request that is waiting for it.
        SQLite::Database probe(dir_.file("mervana.db"), SQLite::OPEN_READWRITE);
        try {
            probe.exec("BEGIN IMMEDIATE");
            // Gives the lock back before the request goes on; otherwise the probe would stand in
            // the way of the request's own write.
            probe.exec("ROLLBACK");
        } catch (const SQLite::Exception&) {
            ++held;
        }
    });
    const std::string code = requestCode("caixa");
    EXPECT_EQ(reset("caixa", otherCode(code), "senha-nova-123").status, 400);
    EXPECT_EQ(reset(uniqueName("ninguem"), code, "senha-nova-123").status, 400);
    EXPECT_EQ(reset("caixa", code, "senha-nova-123").status, 200);
    EXPECT_EQ(login("caixa", "senha-nova-123").status, 200);
    const std::string person = newUser();
    const auto created = call("POST", "/usuarios", token("admin"),
                              {{"nome", "Nova"}, {"usuario", uniqueName("nova")}, {"senha", "senha-nova-123"},
                               {"perfil", "CAIXA"}, {"unidade_id", 1}});
    EXPECT_EQ(created.status, 201) << created.text;
    const auto id = integer("SELECT id FROM usuarios WHERE usuario = '" + person + "'");
    EXPECT_EQ(call("PUT", "/usuarios/" + std::to_string(id), token("admin"), {{"senha", "outra-senha-123"}}).status, 200);
    // The hook refers to local variables, so it must be gone before the test returns. Use EXPECT
    // and not ASSERT in the steps above, because an early return would skip this line.
    secrets::onSlowWork({});
    // Without a lower bound, the zero below would also be reached if the hook had never run.
    EXPECT_GE(checked, 8);
    EXPECT_EQ(held, 0) << "of " << checked << " hashes and checks";
}

TEST_F(PasswordResetTest, AParallelBurstOfWrongCodesSpendsTheCodeAfterFive) {
    const std::string code = requestCode("caixa");
    ASSERT_EQ(code.size(), 6u);
    const auto answers = together(20, [&] { return reset("caixa", otherCode(code), "senha-nova-123"); });
    EXPECT_EQ(countOf(answers, 400), 20);
    // Exactly 5 after 20 parallel attempts: none of the first five was lost to requests
    // overwriting each other's count, and those after the limit were not added.
    EXPECT_EQ(integer("SELECT tentativas FROM codigos_redefinicao"), 5);
    EXPECT_EQ(reset("caixa", code, "senha-nova-123").status, 400) << "the code is spent";
    EXPECT_EQ(login("caixa", kDemoPassword).status, 200);
}

TEST_F(PasswordResetTest, ACodeReplacedWhileItWasCheckedChangesNothing) {
    const std::string code = requestCode("caixa");
    ASSERT_EQ(code.size(), 6u);
    // A new code arrives while the old one is being checked.
    secrets::onSlowWork([&] {
        // Takes the hook out first, so the code is replaced only once, during the first slow step
        // of the reset.
        secrets::onSlowWork({});
        exec("UPDATE codigos_redefinicao SET codigo_hash = 'outro', tentativas = 0");
    });
    // The code sent was right when its check began, but the stored hash has changed since. The
    // reset has to notice this before it writes the new password.
    const auto answer = reset("caixa", code, "senha-nova-123");
    // Needed in case the reset did no slow work and the hook is still set, since it refers to this
    // test.
    secrets::onSlowWork({});
    EXPECT_EQ(answer.status, 400) << answer.text;
    EXPECT_EQ(login("caixa", kDemoPassword).status, 200) << "the password did not change";
}

}  // namespace
}  // namespace mervana::service::testing

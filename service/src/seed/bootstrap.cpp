/*
 * Fills a new database at start inside one write transaction: first a company, then its users. The
 * store step runs while `unidades` is empty and the admin step while `usuarios` is, so a start
 * that finds both filled adds nothing. Unit 1 has to exist before the admin row, which names it.
 * Each password comes from its environment variable or is generated, and only its hash goes into
 * the database.
 */
#include "service/src/seed/bootstrap.hpp"

#include "service/src/auth/secrets.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/seed/demo_data.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace mervana::service {
namespace {

// A password from the environment, or a generated one that is written to a
// file only the owner can read and printed this once.
std::string passwordFor(const char* variable, const std::string& file, const std::string& who,
                        const std::string& dataDir) {
    // A variable that is set but empty counts as unset, so a password is generated.
    if (const char* v = std::getenv(variable); v && *v) return v;
    const std::string password = secrets::newPassword();
    const std::string path = dataDir + "/" + file;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const std::string text = password + "\n";
        if (::write(fd, text.data(), text.size()) < 0) std::cerr << "não foi possível gravar " << path << "\n";
        ::close(fd);
    }
    std::cout << "Senha gerada para " << who << ": " << password << " (guardada em " << path << ")\n";
    return password;
}

// The table name is joined into the SQL because a bound parameter cannot stand for one; callers
// pass literals.
bool empty(SQLite::Database& db, const char* table) {
    return !Sql(db).exists(std::string("SELECT 1 FROM ") + table);
}

void firstStore(SQLite::Database& db) {
    db.exec("INSERT INTO empresa (id, nome_fantasia) VALUES (1, 'Minha Empresa')");
    db.exec("INSERT INTO unidades (id, nome) VALUES (1, 'Loja 1')");
    db.exec("INSERT INTO depositos (unidade_id, nome) VALUES (1, 'Depósito principal')");
    db.exec("INSERT INTO caixas_terminais (unidade_id, nome) VALUES (1, 'Caixa 1')");
}

}  // namespace

void bootstrap(Database& database, const BootstrapOptions& options) {
    auto db = database.connect();
    WriteTransaction tx(*db);
    // Read before seeding, since afterwards `unidades` holds rows and the demo users below would
    // never be added.
    const bool newCompany = empty(*db, "unidades");
    if (newCompany) {
        if (options.demo) seedDemoCompany(*db);
        else firstStore(*db);
    }
    if (empty(*db, "usuarios")) {
        const std::string password =
            passwordFor("MERVANA_ADMIN_PASSWORD", "senha-admin.txt", "o administrador admin", options.dataDir);
        Sql(*db).run("INSERT INTO usuarios (nome, usuario, senha_hash, perfil, unidade_id, acesso_todas_unidades) "
                     "VALUES ('Administrador', 'admin', ?, 'ADMIN', 1, 1)",
                     secrets::hashPassword(password));
        // A company that was already there gets no demo users, even with the demo option on.
        if (options.demo && newCompany) {
            const std::string demo = passwordFor("MERVANA_DEMO_PASSWORD", "senha-demo.txt",
                                                 "os usuários de demonstração", options.dataDir);
            seedDemoUsers(*db, secrets::hashPassword(demo));
        }
    }
    tx.commit();
}

}  // namespace mervana::service

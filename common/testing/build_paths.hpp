#pragma once

// Where this build tree put what the tests start or keep. Each test program
// gets the values from one small generated source (mervana_build_paths in
// cmake/MervanaTests.cmake) rather than from compiler definitions: a path in
// every compile command would differ per build tree and make every test
// object miss the compiler cache. A program declares only what it uses; a name
// its target does not define fails at link time.
namespace mervana::testing::built {

extern const char* const kServiceExe;
extern const char* const kDesktopExe;
extern const char* const kConsoleExe;
extern const char* const kSeedCache;
// The test authoriser of electronic invoices and the schemas it checks with.
extern const char* const kAuthoriserStandin;
extern const char* const kNfeSchemaDir;
// The authorisers' addresses as the repository keeps them (web-services.tsv).
extern const char* const kNfeAuthoriserData;

}  // namespace mervana::testing::built

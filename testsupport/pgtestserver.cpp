// The ctest fixture's tool: "pgtestserver start <folder>" starts the test run's
// PostgreSQL server and records it in the folder, "stop <folder>" stops it.
#include <cstdio>
#include <string>

#include "testsupport/pgserver.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pgtestserver start|stop <folder>\n");
    return 2;
  }
  const std::string command = argv[1];
  std::string error;
  const bool ok = command == "start"  ? nvtest::PgTestServer::Start(argv[2], &error)
                  : command == "stop" ? nvtest::PgTestServer::Stop(argv[2], &error)
                                      : false;
  if (!ok) std::fprintf(stderr, "pgtestserver %s: %s\n", argv[1], error.c_str());
  return ok ? 0 : 1;
}

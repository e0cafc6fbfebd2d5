// Prints the path of the synthetic vault with PERSONS persons (30 report
// files each), generated into CACHE first when needed: bench_vault CACHE PERSONS
#include <cstdio>
#include <cstdlib>

#include "synthetic_vault.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_vault CACHE PERSONS\n");
    return 2;
  }
  orvane::bench::VaultShape shape;
  shape.persons = std::atoi(argv[2]);
  std::printf("%s\n", orvane::bench::synthetic_vault(argv[1], shape).c_str());
}

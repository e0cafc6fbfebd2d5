// The vault index's read floor as a whole process: read_floor VAULT [THREADS]
#include <cstdio>
#include <cstdlib>

#include "read_floor.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_floor VAULT [THREADS]\n");
    return 2;
  }
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1;
  std::printf("%zu\n", orvane::bench::floor_index(argv[1], threads < 1 ? 1 : threads));
}

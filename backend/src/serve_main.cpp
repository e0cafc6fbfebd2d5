// The loopback transport's executable, which `orvane serve` replaces itself by.
#include "lib.hpp"

int main(int argc, char** argv) { return orvane::run(argc, argv, nullptr, orvane::serve_loopback); }

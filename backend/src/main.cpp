#include "lib.hpp"

int main(int argc, char** argv) { return orvane::run(argc, argv); }

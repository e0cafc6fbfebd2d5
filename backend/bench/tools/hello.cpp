// The yardstick of a process start: a C++ hello.
#include <cstdio>

int main() { std::puts("hello"); }

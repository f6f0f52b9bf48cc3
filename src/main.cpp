#include <cstdio>
int main() { std::puts("Tarnwick Mail"); return 0; }

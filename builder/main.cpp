#include <cstdio>
int main(int argc, char** argv) {
  std::fprintf(stderr, "usage: ramparton-build <project.json> -o <installer.exe>\n");
  return 2;
}

// A stand-in for an installer or a new program version in the update tests:
// writes its arguments (argv[0] first), one per line, to the file named by
// $BQ_MARKER, through a temporary file and a rename so that a reader never
// sees half of it. Exits 0.

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* marker = std::getenv("BQ_MARKER");
  if (!marker || !*marker) return 2;
  const std::string temp = std::string(marker) + ".part";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (!f) return 3;
  for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  std::fclose(f);
  return std::rename(temp.c_str(), marker) == 0 ? 0 : 4;
}

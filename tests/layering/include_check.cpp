// The folder layering check: every #include "<folder>/..." in a source folder
// must name the folder itself or one it uses, as the build declares them
// (layers.txt, one line per folder: the folder, then the folders it uses).
//
//   include_check <layers.txt> <source root>
//
// Prints one line per include that breaks the rule ("file:line: ...") and
// exits with 1 when there is one; 2 when the rules cannot be read.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool is_source(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc";
}

// The first path component of an #include line ("items" of #include
// "items/plan.h" or <items/plan.h>), or nothing.
std::string included_folder(const std::string& line, std::string& target) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return {};
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return {};
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || (line[i] != '"' && line[i] != '<')) return {};
  const char close = line[i] == '"' ? '"' : '>';
  const size_t end = line.find(close, i + 1);
  if (end == std::string::npos) return {};
  target = line.substr(i + 1, end - i - 1);
  const size_t slash = target.find('/');
  return slash == std::string::npos ? std::string() : target.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: include_check <layers.txt> <source root>\n");
    return 2;
  }
  std::ifstream rules_file(argv[1]);
  if (!rules_file) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  std::map<std::string, std::set<std::string>> uses;
  for (std::string line; std::getline(rules_file, line);) {
    std::istringstream words(line);
    std::string folder, used;
    if (!(words >> folder)) continue;
    auto& set = uses[folder];
    while (words >> used) set.insert(used);
  }
  if (uses.empty()) {
    std::fprintf(stderr, "no folders in %s\n", argv[1]);
    return 2;
  }

  const fs::path root = argv[2];
  int files = 0, broken = 0;
  for (const auto& [folder, allowed] : uses) {
    const fs::path dir = root / folder;
    if (!fs::is_directory(dir)) continue;
    std::vector<fs::path> sources;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file() && is_source(e.path())) sources.push_back(e.path());
    std::sort(sources.begin(), sources.end());
    for (const fs::path& file : sources) {
      ++files;
      std::ifstream in(file);
      int number = 0;
      for (std::string line; std::getline(in, line);) {
        ++number;
        std::string target;
        const std::string other = included_folder(line, target);
        if (other.empty() || other == folder || !uses.count(other) || allowed.count(other)) continue;
        std::string list;
        for (const std::string& u : allowed) list += (list.empty() ? "" : " ") + u;
        std::printf("%s:%d: %s includes \"%s\", but %s uses only: %s\n",
                    fs::relative(file, root).c_str(), number, folder.c_str(), target.c_str(), folder.c_str(),
                    list.empty() ? "(nothing)" : list.c_str());
        ++broken;
      }
    }
  }
  std::printf("%d files checked, %d includes across the layers\n", files, broken);
  return broken ? 1 : 0;
}

// A large work session saved and opened: 100,000 items (existing files), 20
// rules, a filter diagram of 50 nodes and a history of 100,000 renames in
// 1,000 batches of 100; and the session history file of those 100,000
// renames written at close. Each figure comes with references measured in the
// same run on the same data:
//
//  1. Save: the workspace document made and written atomically (flushed to
//     disk) against (a) the same document built with nlohmann, dumped with
//     dump(2, ' ', true) and written with a plain write, and (b) the atomic
//     write of the finished bytes alone.
//  2. Open: the file read, parsed, every part checked into fresh values and
//     every item looked up on disk (what the window swaps in; the tree is
//     filled by the window afterwards) against reading the file, parsing it
//     with nlohmann and a bare stat loop over the 100,000 item paths on one
//     thread (ours looks items up on up to 8).
//  3. Session history at close: the history written through the session file
//     (stamp check, atomic write) against nlohmann dump + plain write, and
//     the atomic write of the same bytes.
//
// Timings are the best, the median and the first of several rounds (a window
// saves its session once per process); the machine is shared.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_session.h"
#include "bench_util.h"
#include "changes/rule_list.h"
#include "platform/fs.h"
#include "platform/json.h"
#include "workspace/history_file.h"
#include "workspace/session.h"
#include "workspace/workspace_document.h"

namespace {

using namespace bench_util;
using json = nlohmann::ordered_json;

constexpr int kFolders = 1000;
constexpr int kPerFolder = 100;
constexpr int kRounds = 5;

struct Figure {
  std::vector<double> ms;
  void add(double v) { ms.push_back(v); }
  double best() const { return *std::min_element(ms.begin(), ms.end()); }
  // The first round: what a window pays for its one close or open in a process.
  double first() const { return ms.front(); }
  double median() const {
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
  }
};

void plain_write(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      std::perror(path.c_str());
      std::exit(2);
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace

int main() {
  const std::string base = (std::filesystem::temp_directory_path() / "bq-workspace-bench").string();
  std::filesystem::remove_all(base);
  make_dir(base);
  const LargeSession large = make_large_session(base, kFolders, kPerFolder);
  const std::vector<items::SelectedItem>& items = large.items;
  const history::UndoManager& um = large.um;
  const std::vector<changes::ChangeRule>& rules = large.rules;
  const json& filters = large.filters;
  const workspace::WorkspaceContent content{filters, rules, um, items};

  const std::string ws = base + "/big.vkworks", ref_file = base + "/reference.json";
  const std::string session_path = base + "/.session_history.json";
  Figure save, ref_dump, ref_atomic, open, ref_parse, ref_stat, session, session_ref_dump, session_ref_atomic;
  size_t doc_bytes = 0, session_bytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    // 1. Save.
    auto t0 = Clock::now();
    if (auto error = workspace::save_workspace(ws, content)) {
      std::fprintf(stderr, "save failed: %s\n", error->c_str());
      return 2;
    }
    save.add(ms_since(t0));
    const std::string bytes = platform::read_file(ws);
    doc_bytes = bytes.size();

    t0 = Clock::now();
    {
      json doc = json::object();
      doc["version"] = 1;
      doc["filters"] = filters;
      doc["changes"] = changes::list_to_dict(rules);
      doc["history"] = um.to_dict();
      doc["items"] = items::to_json(items);
      plain_write(ref_file, doc.dump(2, ' ', true));
    }
    ref_dump.add(ms_since(t0));

    t0 = Clock::now();
    platform::write_file_atomic(ref_file, bytes);
    ref_atomic.add(ms_since(t0));

    // 2. Open.
    t0 = Clock::now();
    const workspace::WorkspaceLoad load = workspace::load_workspace(ws);
    open.add(ms_since(t0));
    if (load.status != workspace::WorkspaceLoad::Status::loaded || load.workspace->document.items->size() != items.size() ||
        !load.workspace->missing.empty()) {
      std::fprintf(stderr, "open failed: %s\n", load.error.c_str());
      return 3;
    }

    t0 = Clock::now();
    {
      const json parsed = json::parse(platform::read_file(ws));
      if (parsed["items"].size() != items.size()) return 4;
    }
    ref_parse.add(ms_since(t0));
    t0 = Clock::now();
    size_t found = 0;
    struct stat st {};
    for (const auto& item : items) found += ::stat(item.path.c_str(), &st) == 0;
    ref_stat.add(ms_since(t0));
    if (found != items.size()) return 5;

    // 3. The session history at close (another window's file is not in the way).
    std::filesystem::remove(session_path);
    workspace::SessionFile file(session_path);
    file.load();
    t0 = Clock::now();
    if (!file.save(um).ok()) return 6;
    session.add(ms_since(t0));
    const std::string session_text = platform::read_file(session_path);
    session_bytes = session_text.size();

    t0 = Clock::now();
    plain_write(ref_file, um.to_dict().dump(2, ' ', true));
    session_ref_dump.add(ms_since(t0));
    t0 = Clock::now();
    platform::write_file_atomic(ref_file, session_text);
    session_ref_atomic.add(ms_since(t0));
  }

  std::printf("workspace: %zu items, %zu rules, %zu diagram nodes, %d renames in %d batches; document %.1f MB\n",
              items.size(), rules.size(), filters["diagram"]["nodes"].size(), kFolders * kPerFolder, kFolders,
              doc_bytes / 1e6);
  std::printf("(best / median of %d rounds, ms; first round in brackets for ours)\n", kRounds);
  std::printf("1. save: %.0f / %.0f [%.0f] (target < 1000)\n", save.best(), save.median(), save.first());
  std::printf("   ref nlohmann build + dump + plain write: %.0f / %.0f; ratio %.2f\n", ref_dump.best(),
              ref_dump.median(), save.best() / ref_dump.best());
  std::printf("   ref atomic write of the same bytes: %.0f / %.0f; ratio %.2f\n", ref_atomic.best(), ref_atomic.median(),
              save.best() / ref_atomic.best());
  std::printf("2. open (read, parse, check, items looked up): %.0f / %.0f [%.0f] (target: a good share of 3000)\n",
              open.best(), open.median(), open.first());
  std::printf("   ref read + nlohmann parse: %.0f / %.0f; bare stat loop: %.0f / %.0f; ratio to their sum %.2f\n",
              ref_parse.best(), ref_parse.median(), ref_stat.best(), ref_stat.median(),
              open.best() / (ref_parse.best() + ref_stat.best()));
  std::printf("3. session history at close (%.1f MB): %.0f / %.0f [%.0f] (target < 500)\n", session_bytes / 1e6,
              session.best(), session.median(), session.first());
  std::printf("   ref nlohmann dump + plain write: %.0f / %.0f; ratio %.2f\n", session_ref_dump.best(),
              session_ref_dump.median(), session.best() / session_ref_dump.best());
  std::printf("   ref atomic write of the same bytes: %.0f / %.0f; ratio %.2f\n", session_ref_atomic.best(),
              session_ref_atomic.median(), session.best() / session_ref_atomic.best());

  std::filesystem::remove_all(base);
  return 0;
}

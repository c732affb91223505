#include "items/plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "history/timestamp.h"
#include "items/folder_walk.h"
#include "platform/fs.h"
#include "platform/parallel.h"

namespace items {

namespace {

// The chunks a run's targets are shared out in: big enough that handing one
// out costs nothing next to it, small enough that every thread gets several.
size_t chunk_for(size_t n, unsigned threads) {
  return std::max<size_t>(256, n / (size_t{threads} * 8 + 1));
}

// Writes zeros over `bytes` bytes at `p` on `threads` threads: the first
// write to each page of fresh memory costs a fault, which one thread would
// pay alone for the whole range.
void touch_on_threads(void* p, size_t bytes, unsigned threads) {
  constexpr size_t kPage = 4096;
  const size_t pages = (bytes + kPage - 1) / kPage;
  platform::parallel_chunks(pages, chunk_for(pages, threads), threads, [&](size_t lo, size_t hi) {
    std::memset(static_cast<char*>(p) + lo * kPage, 0, std::min(bytes, hi * kPage) - lo * kPage);
  });
}

// Zeroed storage for a table, zeroed on `threads` threads; a large one mapped
// on its own, on whole huge pages.
template <class T>
struct LargeTable {
  struct Free {
    size_t mapped = 0;  // the bytes mapped, 0 for the heap
    void operator()(T* p) const {
      if (mapped)
        platform::unmap_table(p, mapped);
      else
        std::free(p);
    }
  };
  static std::unique_ptr<T[], Free> make(size_t n, unsigned threads = 1) {
    const size_t bytes = n * sizeof(T);
    if (bytes >= platform::kMappedTableBytes) {
      std::unique_ptr<T[], Free> table(static_cast<T*>(platform::map_table(bytes)), Free{bytes});
      touch_on_threads(table.get(), bytes, threads);
      return table;
    }
    void* p = std::calloc(std::max<size_t>(n, 1), sizeof(T));
    if (!p) throw std::bad_alloc();
    return std::unique_ptr<T[], Free>(static_cast<T*>(p));
  }
};

// A table of `n` default-made elements that several threads make and unmake:
// its pages are first written on all of them.
template <class T>
class SharedTable {
  static_assert(std::is_nothrow_default_constructible_v<T> && std::is_nothrow_destructible_v<T>);

 public:
  SharedTable(size_t n, unsigned threads)
      : n_(n),
        threads_(threads),
        mapped_(n * sizeof(T) >= platform::kMappedTableBytes ? n * sizeof(T) : 0),
        data_(static_cast<T*>(mapped_ ? platform::map_table(mapped_)
                                      : ::operator new(std::max<size_t>(n, 1) * sizeof(T),
                                                       std::align_val_t{alignof(T)}))) {
    each([](T* e) { new (e) T(); });
  }
  SharedTable(const SharedTable&) = delete;
  SharedTable& operator=(const SharedTable&) = delete;
  ~SharedTable() {
    if constexpr (!std::is_trivially_destructible_v<T>) each([](T* e) { e->~T(); });
    if (mapped_)
      platform::unmap_table(data_, mapped_);
    else
      ::operator delete(data_, std::align_val_t{alignof(T)});
  }
  T& operator[](size_t i) { return data_[i]; }
  size_t size() const { return n_; }

 private:
  // Never throws: a thread that cannot be started leaves its share to the others.
  template <class F>
  void each(F f) noexcept {
    platform::parallel_chunks(n_, chunk_for(n_, threads_), threads_, [&](size_t lo, size_t hi) {
      for (size_t i = lo; i < hi; ++i) f(data_ + i);
    });
  }

  size_t n_;
  unsigned threads_;
  size_t mapped_;  // the bytes mapped, 0 for the heap
  T* data_;
};

// A set of path texts held elsewhere (open addressing, no node per element,
// 16 bytes a slot): the run's order and claims test 100,000 paths without
// allocating for each.
class ViewSet {
 public:
  explicit ViewSet(size_t expected, unsigned threads = 1) { reset(expected, threads); }
  // Empties the set and makes room for `expected` keys (made on `threads` threads).
  void reset(size_t expected, unsigned threads = 1) {
    size_t cap = 16;
    while (cap < expected * 2) cap *= 2;
    slots_ = LargeTable<Slot>::make(cap, threads);
    cap_ = cap;
    size_ = 0;
  }
  bool contains(std::string_view key) const { return contains(key, hash(key)); }
  bool contains(std::string_view key, size_t h) const {
    const auto tag = static_cast<uint32_t>(h);
    for (size_t i = h & (cap_ - 1);; i = (i + 1) & (cap_ - 1)) {
      const Slot& s = slots_[i];
      if (!s.data) return false;
      if (s.tag == tag && s.view() == key) return true;
    }
  }
  // Adds `key` (which must outlive the set); false when it was there already.
  bool insert(std::string_view key) { return insert(key, hash(key)); }
  // The same with `h` == hash(key), worked out beforehand.
  bool insert(std::string_view key, size_t h) {
    if ((size_ + 1) * 2 > cap_) grow();
    const auto tag = static_cast<uint32_t>(h);
    for (size_t i = h & (cap_ - 1);; i = (i + 1) & (cap_ - 1)) {
      Slot& s = slots_[i];
      if (!s.data) {
        // A view of an empty text may have no address: it gets one.
        s = {key.data() ? key.data() : "", static_cast<uint32_t>(key.size()), tag};
        ++size_;
        return true;
      }
      if (s.tag == tag && s.view() == key) return false;
    }
  }

  static size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

 private:
  struct Slot {
    const char* data;  // null: a free slot
    uint32_t size;
    uint32_t tag;  // the low bits of the key's hash: the table never has more slots than it can tell apart
    std::string_view view() const { return {data, size}; }
  };
  void grow() {
    auto old = std::move(slots_);
    const size_t old_cap = cap_;
    cap_ *= 2;
    slots_ = LargeTable<Slot>::make(cap_);
    for (size_t k = 0; k < old_cap; ++k)
      if (const Slot& s = old[k]; s.data)
        for (size_t i = s.tag & (cap_ - 1);; i = (i + 1) & (cap_ - 1))
          if (!slots_[i].data) {
            slots_[i] = s;
            break;
          }
  }
  std::unique_ptr<Slot[], LargeTable<Slot>::Free> slots_;
  size_t cap_ = 0;
  size_t size_ = 0;
};

// The targets deepest first (stable), each lexical path once: a path listed
// twice (an item that also lies in a listed folder) is planned once.
std::vector<const std::string*> run_order(const std::vector<RenameTarget>& targets, unsigned threads) {
  const std::vector<size_t> order = deepest_first_order(targets);
  std::vector<const std::string*> out;
  out.reserve(targets.size());
  ViewSet seen(targets.size(), threads);
  std::deque<std::string> keys;  // normalised keys of the paths that needed it
  for (size_t i : order) {
    const std::string& path = targets[i].path;
    std::string_view key = path;
    if (!is_lexically_normal(path)) key = keys.emplace_back(lexical_key(path));
    if (seen.insert(key)) out.push_back(&path);
  }
  return out;
}

std::string what_of(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown error";
  }
}

// Asks the predicate; a throw becomes the text of the error.
bool accepted(const PredicateFn& accept, const std::string& path, std::string& error) {
  if (!accept) return true;
  try {
    return accept(path);
  } catch (...) {
    error = "The filter failed for \"" + path + "\": " + what_of(std::current_exception());
    return false;
  }
}

// The rules' new name for `name`; the unchanged name when they fail.
std::string new_name_for(const NameFn& rename, std::string_view name, const std::string& path) {
  if (!rename) return std::string(name);
  const NameParts parts = split_name(name);
  try {
    return rename(parts.stem, parts.ext, path);
  } catch (...) {
    return std::string(name);
  }
}

// A name as it may appear in a message: NUL bytes shown as "\0".
std::string shown(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\0')
      out += "\\0";
    else
      out += c;
  }
  return out;
}

std::string refusal(std::string_view new_name, std::string_view reason) {
  return "refused new name \"" + shown(new_name) + "\": " + std::string(reason);
}

// Where the name starts in `after` when `after` is the folder of `before`
// joined with a name, as join_name does it; npos otherwise.
size_t name_start(const RenamePair& pair) {
  const PathParts parts = split_path(pair.before);
  const std::string_view after = pair.after;
  size_t prefix = parts.folder.size();
  if (!parts.folder.empty() && parts.folder.back() != '/') ++prefix;
  if (parts.name.empty() || after.size() < prefix || after.compare(0, parts.folder.size(), parts.folder) != 0 ||
      (prefix > parts.folder.size() && after[parts.folder.size()] != '/'))
    return std::string_view::npos;
  return prefix;
}

struct EntryKey {
  dev_t dev;
  ino_t ino;
  bool operator==(const EntryKey&) const = default;
};
struct EntryKeyHash {
  size_t operator()(const EntryKey& k) const {
    return std::hash<uint64_t>{}(static_cast<uint64_t>(k.ino) * 1000003u ^ static_cast<uint64_t>(k.dev));
  }
};

}  // namespace

std::string_view new_name_of(const RenamePair& pair) {
  const size_t at = name_start(pair);
  if (at == std::string_view::npos) return split_path(pair.after).name;
  return std::string_view(pair.after).substr(at);
}

namespace {

unsigned threads_of(const PlanOptions& options) {
  return options.threads ? options.threads : platform::worker_threads();
}

// What the pure part of a run makes of one target, worked out on whichever
// thread: whether the filters take it, and the new name the rules give it.
enum class NameKind : unsigned char { rejected, unchanged, refused, proposed };

// Names the target at `path`: whether the predicate takes it (a throw sets
// `failed` and puts the error in `name`) and, when it does, what the rules
// make of its name (refused and proposed names go to `name`).
NameKind name_target(const PredicateFn& accept, const NameFn& rename, const std::string& path, std::string& name,
                     bool& failed) {
  std::string error;
  if (!accepted(accept, path, error)) {
    if (!error.empty()) {
      failed = true;
      name = std::move(error);
    }
    return NameKind::rejected;
  }
  const PathParts parts = split_path(path);
  name = new_name_for(rename, parts.name, path);
  if (name == parts.name) return NameKind::unchanged;
  return invalid_name_reason(name).empty() ? NameKind::proposed : NameKind::refused;
}

// The preview's record of one target.
struct Named {
  NameKind kind = NameKind::rejected;
  bool failed = false;  // the predicate threw: `name` holds the error text
  std::string name;     // refused/proposed: the new name; failed: the error
};

}  // namespace

PreviewData preview_data(const std::vector<RenameTarget>& targets, const PredicateFn& accept, const NameFn& rename,
                         const PlanOptions& options) {
  PreviewData out;
  const unsigned threads = threads_of(options);
  const auto order = run_order(targets, threads);
  SharedTable<Named> named(order.size(), threads);
  platform::parallel_chunks(order.size(), chunk_for(order.size(), threads), threads, [&](size_t lo, size_t hi) {
    for (size_t i = lo; i < hi; ++i) named[i].kind = name_target(accept, rename, *order[i], named[i].name, named[i].failed);
  });
  out.pairs.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const std::string& path = *order[i];
    Named& n = named[i];
    if (n.failed) {
      out.error = std::move(n.name);
      out.pairs.clear();
      return out;
    }
    switch (n.kind) {
      case NameKind::rejected:
        break;
      case NameKind::unchanged:
        out.pairs.push_back({path, path, {}});
        break;
      case NameKind::refused:
      case NameKind::proposed: {
        const std::string reason = n.kind == NameKind::refused ? invalid_name_reason(n.name) : std::string();
        out.pairs.push_back(
            {path, join_name(split_path(path).folder, n.name), reason.empty() ? "" : refusal(n.name, reason)});
        break;
      }
    }
  }
  return out;
}

namespace {

// Number counters per (folder, stem, extension) of a new name: `next` is the
// first number not tried yet; every number below it is given out already or
// names an entry on disk. Those on disk are remembered by identity, because
// such an entry is free for the one target it belongs to.
struct Numbering {
  uint64_t next = 1;
  std::unordered_map<EntryKey, uint64_t, EntryKeyHash> on_disk;
};

// What a run knows of the folders new names go to: their listings (read once
// for the whole run) and whether a listing can be trusted to say a name is
// absent, which it can only where names are case-sensitive. Safe to ask from
// several threads.
class FolderNames {
 public:
  FolderNames(std::shared_ptr<platform::RunListings> listings, const EntryProbe& probe)
      : listings_(listings ? std::move(listings) : std::make_shared<platform::RunListings>()), probe_(probe) {}

  // False when the folder's listing shows that nothing is at `cand`. A name
  // from the listing, with its letters' case flipped, must be absent from the
  // disk for the listing to be trusted. Elsewhere (or when no name has a
  // letter) every candidate is asked of the probe.
  // The folder asked about last, kept by each caller (one per thread): the
  // targets of a run come folder by folder, so most questions skip the
  // shared record and its locks.
  struct Last {
    std::string dir;
    platform::SharedListing listing;
    bool trusted = false;
  };

  bool may_exist(const std::string& cand, Last& last) {
    const PathParts parts = split_path(cand);
    const std::string_view dir = parts.folder.empty() ? std::string_view(".") : parts.folder;
    if (!last.listing || last.dir != dir) {
      last.dir.assign(dir);
      last.listing = listings_->get(last.dir);
      last.trusted = last.listing->ok && trusted(last.dir, parts.folder, *last.listing);
    }
    if (!last.trusted) return true;
    return find_entry(last.listing->entries, parts.name) != nullptr;
  }

  bool may_exist(const std::string& cand) {
    Last last;
    return may_exist(cand, last);
  }

 private:
  bool trusted(const std::string& dir, std::string_view folder, const FolderListing& listing) {
    {
      std::lock_guard lock(m_);
      if (auto it = trusted_.find(dir); it != trusted_.end()) return it->second;
    }
    bool trusted = false;
    for (const Entry& e : listing.entries) {
      std::string flipped = e.name;
      bool letter = false;
      for (char& c : flipped) {
        if (c >= 'a' && c <= 'z') {
          c = static_cast<char>(c - 'a' + 'A');
          letter = true;
        } else if (c >= 'A' && c <= 'Z') {
          c = static_cast<char>(c - 'A' + 'a');
          letter = true;
        }
      }
      if (!letter) continue;
      trusted = find_entry(listing.entries, flipped) != nullptr || !probe_(join_name(folder, flipped));
      break;
    }
    std::lock_guard lock(m_);
    return trusted_.try_emplace(dir, trusted).first->second;
  }

  std::shared_ptr<platform::RunListings> listings_;
  const EntryProbe& probe_;
  std::mutex m_;
  std::unordered_map<std::string, bool, PathHash, std::equal_to<>> trusted_;
};

// Whether `cand` is free on disk for the target at `path`: nothing there, or
// the target's own entry (its own path, or another spelling of its own name on
// a folder that ignores case). `own` is asked for the target's entry when
// needed and remembers it. When the candidate is taken, `seen` (when given)
// gets what is there.
template <class Own>
bool free_on_disk(FolderNames& names, const EntryProbe& probe, const std::string& cand, const std::string& path,
                  Own&& own, std::optional<EntryInfo>* seen, FolderNames::Last* last = nullptr) {
  if (last ? !names.may_exist(cand, *last) : !names.may_exist(cand)) return true;
  std::optional<EntryInfo> info = probe(cand);
  if (!info || cand == path) return true;
  if (const std::optional<EntryInfo>& mine = own(); mine && platform::is_other_spelling(*mine, *info)) return true;
  if (seen) *seen = info;
  return false;
}

class Planner {
 public:
  Planner(const PredicateFn& accept, const NameFn& rename, const EntryProbe& probe, const PlanOptions& options)
      : accept_(accept), rename_(rename), probe_(probe), names_(options.listings, probe), threads_(threads_of(options)) {}

  // `order`: the targets' paths in run order, each once. With `consume`, the
  // paths were handed over: they go into the plan's pairs instead of being
  // copied. With `earlier`, they are the `before` of those pairs (an earlier
  // plan's, used up), and the plan is written into them: their memory is
  // warm, and the first write to fresh memory costs a fault a page.
  RenamePlan run(const std::vector<const std::string*>& order, bool consume,
                 std::vector<RenamePair>* earlier = nullptr) {
    const size_t n = order.size();
    RenamePlan plan;
    std::vector<RenamePair>& pairs = plan.pairs;
    if (earlier) {
      // Moving the vector keeps its storage: `order` still points into it.
      pairs = std::move(*earlier);
    } else {
      pairs.reserve(n);
      // Raw storage, no pair lives there yet: its pages are written first on
      // all threads, as bytes, then the pairs are made in warm memory.
      touch_on_threads(pairs.data(), pairs.capacity() * sizeof(RenamePair), threads_);
      pairs.resize(n);
    }
    // One pair a target, in order, until the targets the predicate leaves out
    // go at the end. The pure part and the disk's answer for each proposed
    // name, shared out; the new path is written into the pair's `after`.
    SharedTable<Mark> marks(n, threads_);
    std::atomic<size_t> proposed{0};
    std::atomic<size_t> rejected{0};
    platform::parallel_chunks(n, chunk_for(n, threads_), threads_, [&](size_t lo, size_t hi) {
      FolderNames::Last last;
      size_t proposed_here = 0, rejected_here = 0;
      std::string name;
      for (size_t i = lo; i < hi; ++i) {
        RenamePair& pair = pairs[i];
        // Each target is in the order once: its path may go to its pair.
        if (!earlier) {
          if (consume)
            pair.before = std::move(const_cast<std::string&>(*order[i]));
          else
            pair.before = *order[i];
        }
        const std::string& path = pair.before;
        Mark& m = marks[i];
        m.kind = name_target(accept_, rename_, path, name, m.failed);
        switch (m.kind) {
          case NameKind::rejected:
            ++rejected_here;
            // The error of a predicate that threw waits in the pair's problem.
            if (m.failed) pair.problem = std::move(name);
            continue;
          case NameKind::unchanged:
            copy_into(pair.after, path);
            pair.problem.clear();
            continue;
          case NameKind::refused:
            join_into(pair.after, split_path(path).folder, name);
            pair.problem = refusal(name, invalid_name_reason(name));
            continue;
          case NameKind::proposed:
            break;
        }
        ++proposed_here;
        pair.problem.clear();
        join_into(pair.after, split_path(path).folder, name);
        std::optional<std::optional<EntryInfo>> own;
        const auto own_entry = [&]() -> const std::optional<EntryInfo>& {
          if (!own) own = probe_(path);
          return *own;
        };
        m.normal = is_lexically_normal(pair.after);
        m.key_hash = ViewSet::hash(m.normal ? std::string_view(pair.after) : std::string_view(lexical_key(pair.after)));
        m.disk_free = free_on_disk(names_, probe_, pair.after, path, own_entry, nullptr, &last);
      }
      proposed.fetch_add(proposed_here, std::memory_order_relaxed);
      rejected.fetch_add(rejected_here, std::memory_order_relaxed);
    });
    // Room for every claim at once: growing the table step by step would
    // touch several times its memory.
    claimed_.reset(proposed.load() + 16, threads_);

    // The claims and the numbering, in run order: what one target gets depends
    // on every target before it. A pair's `after` becomes the path given.
    for (size_t i = 0; i < n; ++i) {
      const Mark& m = marks[i];
      if (m.failed) return RenamePlan{{}, {}, std::move(pairs[i].problem)};
      if (m.kind == NameKind::proposed) plan_one(m, pairs[i], plan);
    }
    // The targets the predicate left out get no pair.
    if (rejected.load() != 0) {
      size_t kept = 0;
      for (size_t i = 0; i < n; ++i) {
        if (marks[i].kind == NameKind::rejected) continue;
        if (kept != i) pairs[kept] = std::move(pairs[i]);
        ++kept;
      }
      pairs.resize(kept);
    }
    return plan;
  }

 private:
  // What the planner keeps of one target besides its pair.
  struct Mark {
    NameKind kind = NameKind::rejected;
    bool failed = false;     // the predicate threw: the error is in the pair's `problem`
    bool disk_free = false;  // proposed: nothing on disk is in the way of the new path
    bool normal = true;      // proposed: the new path is its own claim key
    size_t key_hash = 0;     // proposed: the hash of its claim key
  };

  // Writes `folder` joined with `name` into `out`, as join_name does, in the
  // room `out` has already.
  static void join_into(std::string& out, std::string_view folder, std::string_view name) {
    const bool slash = !folder.empty() && folder.back() != '/';
    const size_t size = folder.size() + slash + name.size();
    // A string grown in place doubles its room: a new one gets what it needs.
    if (out.capacity() < size) {
      std::string fresh;
      fresh.reserve(size);
      out = std::move(fresh);
    }
    out.assign(folder);
    if (slash) out += '/';
    out += name;
  }
  // `out` = `text`, in the room `out` has when it is enough.
  static void copy_into(std::string& out, const std::string& text) {
    if (out.capacity() < text.size()) std::string().swap(out);
    out = text;
  }

  // Claims the new path of `pair` (its `after`), or the first free numbered
  // one, which then becomes its `after`.
  void plan_one(const Mark& m, RenamePair& pair, RenamePlan& plan) {
    if (m.disk_free) {
      // The claim views the pair's text, which stays put until the plan is made.
      const std::string_view key = m.normal ? std::string_view(pair.after) : keys_.emplace_back(lexical_key(pair.after));
      if (claimed_.insert(key, m.key_hash)) return;
    }
    const std::string& path = pair.before;
    const PathParts parts = split_path(path);
    path_ = &path;
    own_looked_up_ = false;
    const std::string proposed = pair.after;
    const std::string name(new_name_of(pair));
    std::string chosen;
    {
      const NameParts np = split_name(name);
      std::string key;
      key.reserve(parts.folder.size() + name.size() + 2);
      key.append(parts.folder).append(1, '\0').append(np.stem).append(1, '\0').append(np.ext);
      Numbering& num = numbering_[std::move(key)];
      const auto numbered = [&](uint64_t k) {
        std::string cand = join_name(parts.folder, np.stem);
        cand.append(1, '(').append(std::to_string(k)).append(1, ')').append(np.ext);
        return cand;
      };
      // Our own entry may have been passed over under this name for another target.
      if (!num.on_disk.empty())
        if (const auto& own = own_entry()) {
          auto it = num.on_disk.find(EntryKey{own->dev, own->ino});
          if (it != num.on_disk.end()) {
            std::string cand = numbered(it->second);
            if (is_free(cand, nullptr)) chosen = std::move(cand);
          }
        }
      while (chosen.empty()) {
        std::string cand = numbered(num.next);
        std::optional<EntryInfo> seen;
        if (is_free(cand, &seen)) {
          chosen = std::move(cand);
        } else if (seen) {
          num.on_disk.emplace(EntryKey{seen->dev, seen->ino}, num.next);
        }
        ++num.next;
      }
    }
    if (chosen != proposed) plan.conflicts.push_back({path, proposed, chosen});
    // Numbering may land on the entry's own name: then nothing moves.
    pair.after = std::move(chosen);
    if (is_lexically_normal(pair.after))
      claimed_.insert(pair.after);
    else
      claimed_.insert(keys_.emplace_back(lexical_key(pair.after)));
  }

  bool claimed(const std::string& cand) const {
    return is_lexically_normal(cand) ? claimed_.contains(cand) : claimed_.contains(lexical_key(cand));
  }

  // Whether `cand` may become the current target's new path. When it is taken
  // by an entry on disk that is not the target's own, `seen` gets that entry.
  bool is_free(const std::string& cand, std::optional<EntryInfo>* seen) {
    if (claimed(cand)) return false;
    return free_on_disk(names_, probe_, cand, *path_, [this]() -> const std::optional<EntryInfo>& { return own_entry(); },
                        seen);
  }

  const std::optional<EntryInfo>& own_entry() {
    if (!own_looked_up_) {
      own_ = probe_(*path_);
      own_looked_up_ = true;
    }
    return own_;
  }

  const PredicateFn& accept_;
  const NameFn& rename_;
  const EntryProbe& probe_;
  FolderNames names_;
  unsigned threads_;
  ViewSet claimed_{16};
  std::deque<std::string> keys_;  // normalised claims of paths that needed it
  std::unordered_map<std::string, Numbering> numbering_;
  const std::string* path_ = nullptr;
  bool own_looked_up_ = false;
  std::optional<EntryInfo> own_;
};

}  // namespace

RenamePlan make_plan(const std::vector<RenameTarget>& targets, const PredicateFn& accept, const NameFn& rename,
                     const EntryProbe& probe, const PlanOptions& options) {
  const EntryProbe& p = probe ? probe : EntryProbe(probe_entry);
  return Planner(accept, rename, p, options).run(run_order(targets, threads_of(options)), false);
}

RenamePlan make_plan(std::vector<RenameTarget>&& targets, const PredicateFn& accept, const NameFn& rename,
                     const EntryProbe& probe, const PlanOptions& options) {
  const EntryProbe& p = probe ? probe : EntryProbe(probe_entry);
  // The targets are ours: their paths move into the pairs (the planner only
  // reads them until then, and gives each to one pair).
  RenamePlan plan = Planner(accept, rename, p, options).run(run_order(targets, threads_of(options)), true);
  targets.clear();
  return plan;
}

RenamePlan remake_plan(RenamePlan&& earlier, const NameFn& rename, const EntryProbe& probe,
                       const PlanOptions& options) {
  // The same predicate over the same targets fails the same way.
  if (!earlier.ok()) return std::move(earlier);
  const EntryProbe& p = probe ? probe : EntryProbe(probe_entry);
  // The earlier pairs are the accepted targets, in run order, each once.
  std::vector<RenamePair> pairs = std::move(earlier.pairs);
  earlier = {};
  std::vector<const std::string*> order(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) order[i] = &pairs[i].before;
  // The earlier pairs are what the predicate took: every one is taken again.
  const PredicateFn take_all;
  return Planner(take_all, rename, p, options).run(order, true, &pairs);
}

RenamePlan plan_items(const ItemList& list, Scope scope, const PredicateFn& accept, const NameFn& rename,
                      PlanOptions options, std::vector<UnreadFolder>* unread) {
  if (!options.listings) options.listings = std::make_shared<platform::RunListings>();
  read_item_folders(list, *options.listings, threads_of(options));
  return make_plan(build_targets(list, scope, unread, options.listings->reader()), accept, rename, probe_entry,
                   options);
}

platform::FolderReader watching_reader(std::shared_ptr<platform::FolderWatch> watch,
                                       std::shared_ptr<platform::ListingCache> cache) {
  return [watch = std::move(watch), cache = std::move(cache)](const std::string& path) {
    const std::optional<platform::FolderId> id = watch->add(path);
    platform::SharedListing listing = cache ? cache->get(path) : platform::read_shared(path);
    if (id && listing->ok && listing->id != *id) watch->spoil(platform::FolderWatch::Spoiled::moved);
    return listing;
  };
}

std::optional<RenamePlan> plan_items_watched(const ItemList& list, Scope scope, const PredicateFn& accept,
                                             const NameFn& rename, const PlanOptions& options,
                                             platform::FolderWatch& watch, bool reads_metadata,
                                             std::vector<UnreadFolder>* unread, const std::atomic<bool>* cancelled) {
  using Spoiled = platform::FolderWatch::Spoiled;
  // A spoiled watch makes the plan worthless: no use going on.
  const auto stop = [&] { return (cancelled && cancelled->load()) || watch.spoiled() != Spoiled::no; };
  // The folders that hold the items: an item renamed or removed, and a file
  // item's own data changed, show there.
  {
    std::unordered_set<std::string_view> parents;
    for (const SelectedItem& item : list.items()) {
      const std::string_view folder = split_path(item.path).folder;
      const std::string_view dir = folder.empty() ? std::string_view(".") : folder;
      if (parents.insert(dir).second) watch.add(std::string(dir));
    }
  }
  if (stop()) return std::nullopt;
  const unsigned threads = threads_of(options);
  read_item_folders(list, *options.listings, threads);
  if (stop()) return std::nullopt;
  std::vector<RenameTarget> targets = build_targets(list, scope, unread, options.listings->reader());
  if (stop()) return std::nullopt;
  if (!reads_metadata && scope != Scope::files_and_folders) {
    // The scope follows links: a link's target that becomes a folder, or a
    // file, changes nothing in a watched folder. A link among the entries of
    // the folders read (the items' contents, where the targets come from) or
    // among the items leaves the watch unable to vouch for the plan.
    for (const auto& [folder, listing] : options.listings->all())
      for (const platform::Entry& e : listing->entries)
        if (e.is_link) watch.spoil(Spoiled::unwatchable);
    for (const SelectedItem& item : list.items()) {
      struct stat st {};
      if (::lstat(item.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) watch.spoil(Spoiled::unwatchable);
    }
    if (stop()) return std::nullopt;
  }
  if (reads_metadata) {
    // Reading an entry's data follows links too; and data written through
    // another name of a file shows in no watched folder.
    platform::parallel_chunks(targets.size(), chunk_for(targets.size(), threads), threads, [&](size_t lo, size_t hi) {
      for (size_t i = lo; i < hi && watch.spoiled() == Spoiled::no; ++i) {
        const RenameTarget& t = targets[i];
        if (t.is_dir) {
          watch.add(t.path);
          continue;
        }
        struct stat st {};
        if (::lstat(t.path.c_str(), &st) == 0 && (S_ISLNK(st.st_mode) || st.st_nlink > 1))
          watch.spoil(Spoiled::unwatchable);
      }
    });
    if (stop()) return std::nullopt;
  }
  RenamePlan plan = make_plan(std::move(targets), accept, rename, probe_entry, options);
  if (stop()) return std::nullopt;
  return plan;
}

std::string conflict_question(const std::vector<Conflict>& conflicts) {
  std::string text = std::to_string(conflicts.size()) + " name conflict(s) found. They will be auto-numbered:\n\n";
  const size_t shown_count = std::min<size_t>(conflicts.size(), 10);
  for (size_t i = 0; i < shown_count; ++i) {
    const Conflict& c = conflicts[i];
    if (i) text += '\n';
    text += "  ";
    text += split_path(c.old_path).name;
    text += " \u2192 ";
    text += split_path(c.chosen).name;
    text += " (was ";
    text += split_path(c.proposed).name;
    text += ')';
  }
  if (conflicts.size() > 10) text += "\n  \u2026 and " + std::to_string(conflicts.size() - 10) + " more";
  text += "\n\nContinue with renaming?";
  return text;
}

namespace {

// Why `after` is not a usable new path for `before`, or an empty text.
std::string pair_problem(const RenamePair& pair) {
  if (!pair.problem.empty()) return pair.problem;
  const size_t at = name_start(pair);
  if (at == std::string_view::npos)
    return "the new path \"" + shown(pair.after) + "\" is not in the folder of the entry";
  const std::string_view name = std::string_view(pair.after).substr(at);
  if (std::string reason = invalid_name_reason(name); !reason.empty()) return refusal(name, reason);
  return {};
}

// A level of the run shared out between threads only when it pays: enough
// moves to outweigh starting the threads, in at least two folders.
constexpr size_t kMinSharedMoves = 256;

// What became of one changed pair, written by the thread that carried it out
// and read once every thread is done: one byte a pair; the texts (error
// lines, log times) are few, or asked for, and kept apart (OutcomeTexts).
enum class Outcome : unsigned char { moved, refusal, error };

// The texts of a run's outcomes by pair, from any moving thread: an error
// line for each pair that failed and, when asked for, the log time of each
// move.
class OutcomeTexts {
 public:
  void put(uint32_t j, std::string text) {
    std::lock_guard lock(m_);
    texts_.emplace_back(j, std::move(text));
  }
  // Once the moves are done: the texts in pair order.
  std::vector<std::pair<uint32_t, std::string>>& in_order() {
    std::sort(texts_.begin(), texts_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return texts_;
  }

 private:
  std::mutex m_;
  std::vector<std::pair<uint32_t, std::string>> texts_;
};

// The moves of a run on their way to its feed, by the position of their
// pair (the feed holds the pairs): each thread gathers its own and hands them
// over a batch at a time, so that the moving threads seldom meet at the
// feed's lock. A move costs no allocation and no copy of a path.
class MoveBatches {
 public:
  explicit MoveBatches(MoveFeed* feed) : feed_(feed), serial_(next_serial()) {}
  explicit operator bool() const { return feed_ != nullptr; }

  // From the thread that made the move of the pair at `pos`.
  void add(uint32_t pos) {
    std::vector<uint32_t>& batch = mine();
    batch.push_back(pos);
    if (batch.size() >= kBatch) feed_->add(batch);
  }
  // While no thread adds: every move gathered goes to the feed.
  void flush() {
    for (const auto& batch : batches_) feed_->add(*batch);
  }

 private:
  static constexpr size_t kBatch = 64;
  static uint64_t next_serial() {
    static std::atomic<uint64_t> serial{0};
    return ++serial;
  }
  // This thread's batch for this run.
  std::vector<uint32_t>& mine() {
    thread_local uint64_t owner = 0;
    thread_local std::vector<uint32_t>* batch = nullptr;
    if (owner != serial_) {
      auto made = std::make_unique<std::vector<uint32_t>>();
      made->reserve(kBatch);
      std::lock_guard lock(m_);
      batches_.push_back(std::move(made));
      batch = batches_.back().get();
      owner = serial_;
    }
    return *batch;
  }

  MoveFeed* feed_;
  const uint64_t serial_;
  std::mutex m_;
  std::vector<std::unique_ptr<std::vector<uint32_t>>> batches_;
};

// Carries out one changed pair, the `j`th, at `pos` in the run's pairs.
// Never throws: a failure of any kind becomes the pair's error line.
Outcome carry_out(const RenamePair& pair, uint32_t j, uint32_t pos, bool log, MoveBatches& feed,
                  OutcomeTexts& texts) noexcept {
  try {
    if (const std::string problem = pair_problem(pair); !problem.empty()) {
      texts.put(j, "Error: cannot rename \"" + pair.before + "\": " + problem);
      return Outcome::error;
    }
    const platform::MoveOutcome moved = platform::rename_entry(pair.before, pair.after);
    if (moved.ok()) {
      if (feed) {
        // The entry has moved whatever happens here: a move the feed misses
        // is found on disk later.
        try {
          feed.add(pos);
        } catch (...) {
        }
      }
      if (!log) return Outcome::moved;
      // The entry has moved: from here on nothing may turn it into an error.
      try {
        texts.put(j, history::LocalTimestamp::now().to_text());
      } catch (...) {
      }
      return Outcome::moved;
    }
    const bool refused =
        moved.result == platform::MoveResult::exists || moved.result == platform::MoveResult::not_found;
    texts.put(j, "Error: " + moved.message);
    return refused ? Outcome::refusal : Outcome::error;
  } catch (...) {
    try {
      texts.put(j, "Error: cannot rename \"" + pair.before + "\": " + what_of(std::current_exception()));
    } catch (...) {
    }
    return Outcome::error;
  }
}

// Room for a run's operations, made on a thread of its own while the moves
// run: the first write to each page of fresh memory costs far more than the
// moves' bookkeeping, and the operations go to the history, so their memory
// is always fresh.
//
// When the pairs must stay as they are (the window reads them after the run
// has recorded its operations), the operations themselves are made there:
// one per changed pair, its paths copied, whether its move will succeed or
// not. Copying 100,000 paths, on fresh memory, would otherwise hold up the
// run's result after the moves.
class OpsRoom {
 public:
  explicit OpsRoom(size_t n) { start(n); }
  // The operations of the changed pairs `todo` of `pairs`; both stay as they
  // are until the operations are taken.
  OpsRoom(const std::vector<RenamePair>& pairs, const std::vector<uint32_t>& todo) : pairs_(&pairs), todo_(&todo) {
    start(todo.size());
  }
  OpsRoom(const OpsRoom&) = delete;
  OpsRoom& operator=(const OpsRoom&) = delete;
  ~OpsRoom() {
    if (maker_.joinable()) maker_.join();
  }
  // The room, empty, with space for at least `n` operations.
  std::vector<history::RenameOperation> take(size_t n) {
    if (maker_.joinable()) maker_.join();
    if (failed_ || !room_.empty() || room_.capacity() < n) {
      room_ = {};
      room_.reserve(n);
    }
    return std::move(room_);
  }
  // The operations of the changed pairs, one each, in order, their time
  // stamps not set; nothing when they were not made ahead (a small run, no
  // thread, no memory).
  std::vector<history::RenameOperation> take_made() {
    if (maker_.joinable()) maker_.join();
    if (failed_ || !pairs_ || room_.size() != todo_->size()) return {};
    return std::move(room_);
  }

 private:
  void start(size_t n) {
    // A small room costs less than a thread.
    if (n < kOnItsOwn) return;
    try {
      maker_ = std::thread([this, n] { make(n); });
    } catch (...) {
      // No thread: the room is made when it is taken.
    }
  }
  void make(size_t n) noexcept {
    try {
      room_.reserve(n);
      if (pairs_) {
        for (const uint32_t i : *todo_)
          room_.emplace_back((*pairs_)[i].before, (*pairs_)[i].after, history::LocalTimestamp{});
        return;
      }
      // Raw storage, no operation lives there yet: written as bytes.
      std::memset(static_cast<void*>(room_.data()), 0, room_.capacity() * sizeof(history::RenameOperation));
    } catch (...) {
      failed_ = true;
    }
  }

  static constexpr size_t kOnItsOwn = 4096;
  const std::vector<RenamePair>* pairs_ = nullptr;
  const std::vector<uint32_t>* todo_ = nullptr;
  std::vector<history::RenameOperation> room_;
  bool failed_ = false;
  std::thread maker_;
};

}  // namespace

void order_moves(const std::vector<RenamePair>& pairs, unsigned threads, MoveOrder& order) {
  order.todo.clear();
  order.keys.clear();
  order.pairs = pairs.size();
  for (size_t i = 0; i < pairs.size(); ++i)
    if (pairs[i].changed()) order.todo.push_back(static_cast<uint32_t>(i));
  // Pairs in one folder are carried out in order by one thread; different
  // folders may run at once. A move never leaves its folder (pair_problem),
  // so moves in different folders never meet: neither their names nor the
  // temporary names of platform::rename_entry. Folders are told apart by
  // their lexical key, so two spellings of one folder stay on one thread.
  const std::vector<uint32_t>& todo = order.todo;
  order.depth.resize(todo.size());
  order.folder.resize(todo.size());
  std::mutex keys_m;
  platform::parallel_chunks(todo.size(), chunk_for(todo.size(), threads), threads, [&](size_t lo, size_t hi) {
    for (size_t j = lo; j < hi; ++j) {
      const std::string& before = pairs[todo[j]].before;
      order.depth[j] = static_cast<uint32_t>(path_depth(before));
      const std::string_view in = split_path(before).folder;
      if (is_lexically_normal(in)) {
        order.folder[j] = static_cast<uint32_t>(in.size());
        continue;
      }
      std::string key = lexical_key(in);
      std::lock_guard lock(keys_m);
      order.folder[j] = MoveOrder::kKey | static_cast<uint32_t>(order.keys.size());
      order.keys.push_back(std::move(key));
    }
  });
  platform::make_groups(
      todo.size(), [&](size_t j) { return static_cast<int>(order.depth[j]); },
      [&](size_t j) { return order.folder_of(pairs, j); }, kMinSharedMoves, order.groups);
}

bool MoveOrder::fits(const std::vector<RenamePair>& of) const {
  if (!made_for(of)) return false;
  size_t k = 0;
  for (size_t i = 0; i < of.size(); ++i) {
    if (!of[i].changed()) continue;
    if (k == todo.size() || todo[k] != i) return false;
    ++k;
  }
  return k == todo.size();
}

std::string_view MoveOrder::folder_of(const std::vector<RenamePair>& of, size_t j) const {
  if (folder[j] & kKey) return keys[folder[j] & ~kKey];
  return std::string_view(of[todo[j]].before).substr(0, folder[j]);
}

namespace {

// The moves; with kConsume the paths of each moved pair go into its operation
// instead of being copied. With a feed the pairs stay as they are: the feed
// holds them and names each move by its pair's position, and the operations
// are copies made while the moves run. Levels (runs of changed pairs of one
// path depth) are carried out one after another, so the entries in a folder
// have moved before the folder itself is renamed; the results are put
// together in plan order afterwards, whichever thread made the move.
template <bool kConsume, class Pairs>
ApplyResult apply_impl(Pairs& pairs, const ApplyOptions& options) {
  // The working arrays of the runs on this thread, kept from one run to the
  // next: fresh memory costs a fault on the first write of each page, and a
  // run of 100,000 moves would pay for it before its first move.
  struct Scratch {
    MoveOrder order;                 // when the run is given none
    std::vector<Outcome> outcomes;   // by changed pair
  };
  thread_local Scratch scratch;
  const unsigned threads = options.feed ? followed_move_thread_count() : apply_thread_count();
  const MoveOrder* given = options.order;
  if (!given || !given->made_for(pairs)) {
    order_moves(pairs, threads, scratch.order);
    given = &scratch.order;
  }
  const MoveOrder& order = *given;
  const std::vector<uint32_t>& todo = order.todo;
  // The history's operations get their room (with a feed, are made) meanwhile.
  std::optional<OpsRoom> room;
  if (options.feed)
    room.emplace(pairs, todo);
  else
    room.emplace(todo.size());
  std::vector<Outcome>& outcomes = scratch.outcomes;
  outcomes.assign(todo.size(), Outcome::error);
  OutcomeTexts texts;
  // A level at a time, so that each level's moves are all in the feed before
  // the next level's.
  MoveBatches feed(options.feed);
  for (const platform::Groups::Run& level : order.groups.runs) {
    platform::run_grouped(order.groups, level, threads, [&](size_t j) {
      outcomes[j] = carry_out(pairs[todo[j]], static_cast<uint32_t>(j), todo[j], options.log, feed, texts);
      return true;
    });
    if (feed) {
      try {
        feed.flush();
      } catch (...) {
        // Moves the feed misses are found on disk later.
      }
    }
  }

  ApplyResult r;
  r.total = static_cast<int>(todo.size());
  size_t moved = 0;
  for (const Outcome o : outcomes) moved += o == Outcome::moved;
  // One operation per changed pair, made ahead: those whose pair did not
  // move are dropped below.
  std::vector<history::RenameOperation> made = room->take_made();
  const bool ahead = !made.empty();
  r.ops = ahead ? std::move(made) : room->take(moved);
  size_t kept = 0;
  if (options.log) r.log.reserve(moved);
  // The run's operations carry the moment its moves ended: reading the local
  // time once, not once for each of 100,000 moves.
  const history::LocalTimestamp when = history::LocalTimestamp::now();
  auto& text = texts.in_order();
  auto next_text = text.begin();
  // The text of the `j`th changed pair, if it has one.
  const auto take_text = [&](size_t j) {
    while (next_text != text.end() && next_text->first < j) ++next_text;
    return next_text != text.end() && next_text->first == j ? std::move(next_text->second) : std::string();
  };
  for (size_t j = 0; j < todo.size(); ++j) {
    const Outcome o = outcomes[j];
    if (o == Outcome::moved) {
      auto& pair = pairs[todo[j]];
      ++r.renamed;
      if (options.log) r.log.push_back({take_text(j), pair.before, pair.after});
      if (ahead) {
        if (kept != j) r.ops[kept] = std::move(r.ops[j]);
        r.ops[kept++].timestamp = when;
      } else if constexpr (kConsume)
        r.ops.emplace_back(std::move(pair.before), std::move(pair.after), when);
      else
        r.ops.emplace_back(pair.before, pair.after, when);
      continue;
    }
    ++r.errors;
    std::string line = take_text(j);
    if (options.out && !(options.quiet_refusals && o == Outcome::refusal)) *options.out << line << '\n';
    r.error_lines.push_back(std::move(line));
  }
  if (ahead) r.ops.erase(r.ops.begin() + static_cast<ptrdiff_t>(kept), r.ops.end());
  if (options.out && !r.error_lines.empty()) *options.out << std::flush;
  return r;
}

}  // namespace

unsigned apply_thread_count() { return platform::worker_threads(); }

unsigned followed_move_thread_count() {
  return std::max(1u, apply_thread_count() - 1);
}

ApplyResult apply_pairs(const std::vector<RenamePair>& pairs, const ApplyOptions& options) {
  // The feed holds the pairs it names: its own copy.
  if (options.feed) return apply_pairs(std::vector<RenamePair>(pairs), options);
  return apply_impl<false>(pairs, options);
}

ApplyResult apply_pairs(std::vector<RenamePair>&& pairs, const ApplyOptions& options) {
  if (!options.feed) return apply_impl<true>(pairs, options);
  // The window reads the moves' paths from the pairs, also after the run has
  // recorded its operations: the feed holds them until it is done.
  const auto held = std::make_shared<const std::vector<RenamePair>>(std::move(pairs));
  options.feed->set_pairs(held);
  return apply_impl<false>(*held, options);
}

std::optional<history::HistoryEntry> ApplyResult::take_history_entry() {
  std::vector<history::RenameOperation> taken = std::move(ops);
  ops.clear();
  if (taken.empty()) return std::nullopt;
  if (taken.size() == 1) return history::HistoryEntry(std::move(taken.front()));
  return history::HistoryEntry(history::RenameBatchOperation(std::move(taken)));
}

void add_unread_folders(ApplyResult& r, const std::vector<UnreadFolder>& unread, std::ostream* out) {
  if (unread.empty()) return;
  std::vector<std::string> lines;
  lines.reserve(unread.size() + r.error_lines.size());
  for (const UnreadFolder& f : unread) {
    lines.push_back(unread_folder_line(f));
    if (out) *out << lines.back() << '\n';
  }
  if (out) *out << std::flush;
  for (std::string& line : r.error_lines) lines.push_back(std::move(line));
  r.error_lines = std::move(lines);
  r.errors += static_cast<int>(unread.size());
  r.total += static_cast<int>(unread.size());
}

std::string error_reasons(const std::vector<std::string>& lines, size_t shown) {
  std::string text;
  const size_t n = std::min(lines.size(), shown);
  for (size_t i = 0; i < n; ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  if (lines.size() > n) text += "\n\u2026 and " + std::to_string(lines.size() - n) + " more";
  return text;
}

std::string status_text(const ApplyResult& r) {
  return "Done: " + std::to_string(r.renamed) + " renamed, " + std::to_string(r.errors) + " errors";
}

std::string summary_text(const ApplyResult& r) {
  return "Total: " + std::to_string(r.total) + "\nRenamed: " + std::to_string(r.renamed) +
         "\nErrors: " + std::to_string(r.errors);
}

std::string preview_apply_text(const ApplyResult& r) {
  std::string text = "OK: " + std::to_string(r.renamed);
  if (r.errors) text += "  Errors: " + std::to_string(r.errors);
  return text;
}

}  // namespace items

#include "filters/scope.h"

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "filters/conditions.h"
#include "platform/listing.h"
#include "platform/paths.h"

namespace filters {

namespace {

enum class Kind { file, folder, other };

Kind kind_by_stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Kind::other;
  return S_ISREG(st.st_mode) ? Kind::file : S_ISDIR(st.st_mode) ? Kind::folder : Kind::other;
}

bool matches(Scope scope, Kind kind) {
  return scope == Scope::only_files ? kind == Kind::file : kind == Kind::folder;
}

// The kind of an entry from the listing of its folder, each folder read once
// per run. A run asks about thousands of entries of the same few folders, one
// listing per folder costs far less than a stat per entry. Whatever the
// listing cannot answer (a folder that cannot be read, a name not in it) is
// asked of the disk.
Kind kind_by_listing(platform::RunListings& folders, const std::string& path) {
  const platform::PathParts parts = platform::split_path(path);
  if (parts.folder.empty() || parts.name.empty()) return kind_by_stat(path);
  const platform::SharedListing listing = folders.get(parts.folder);
  if (!listing->ok) return kind_by_stat(path);
  const platform::Entry* e = platform::find_entry(listing->entries, parts.name);
  if (!e) return kind_by_stat(path);
  return e->is_file ? Kind::file : e->is_dir ? Kind::folder : Kind::other;
}

}  // namespace

bool in_scope(Scope scope, const std::string& path) {
  return scope == Scope::files_and_folders || matches(scope, kind_by_stat(path));
}

PredicateFn scope_predicate(Scope scope, RunListings listings) {
  if (scope == Scope::files_and_folders) return {};  // no test: everything passes
  if (!listings) listings = std::make_shared<platform::RunListings>();
  return [scope, listings](const std::string& path) { return matches(scope, kind_by_listing(*listings, path)); };
}

PredicateFn scope_test(std::string_view scope_text, RunListings listings) {
  return scope_predicate(scope_in_force(scope_text), std::move(listings));
}

PredicateFn compose_filter(std::string_view scope_text, PredicateFn editor, RunListings listings) {
  PredicateFn in_scope = scope_test(scope_text, std::move(listings));
  if (!editor) return in_scope;
  if (!in_scope) return editor;
  // An editor filter that reads the metadata anyway: one stat for both.
  if (const auto* probing = editor.target<ProbePredicate>(); probing && probing->reads_status) {
    const Scope scope = scope_in_force(scope_text);
    return [scope, test = probing->test](const std::string& path) {
      PathProbe probe(path);
      const struct stat* st = probe.status();
      if (!st || !matches(scope, S_ISREG(st->st_mode) ? Kind::file : S_ISDIR(st->st_mode) ? Kind::folder : Kind::other))
        return false;
      return test(probe);
    };
  }
  return [in_scope = std::move(in_scope), editor = std::move(editor)](const std::string& path) {
    return in_scope(path) && editor(path);
  };
}

}  // namespace filters

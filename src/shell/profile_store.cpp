/*
 * Keeps profile data in memory as a file → section → key → value map, with every name lower-cased
 * by Lower so that lookups ignore case. Read, Write, DeleteSection and FileExists implement the
 * ProfileStore interface over that map. A namespace-level pointer picks the store that Profile()
 * returns, and it falls back to a built-in memory store.
 */
#include "shell/profile_store.h"

#include <cctype>

namespace nv {

std::string MemoryProfileStore::Lower(const char* s) {
  // A null name is treated as the empty name.
  std::string out = s ? s : "";
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool MemoryProfileStore::Read(const char* file, const char* section, const char* key,
                              std::string* value) {
  auto f = files_.find(Lower(file));
  if (f == files_.end()) return false;
  auto s = f->second.find(Lower(section));
  if (s == f->second.end()) return false;
  auto k = s->second.find(Lower(key));
  if (k == s->second.end()) return false;
  // A null value pointer makes Read a pure presence test.
  if (value) *value = k->second;
  return true;
}

bool MemoryProfileStore::Write(const char* file, const char* section, const char* key,
                               const char* value) {
  // operator[] creates the file and section entries as needed, so any write makes FileExists true
  // for that file. A null value is stored as an empty text.
  files_[Lower(file)][Lower(section)][Lower(key)] = value ? value : "";
  return true;
}

bool MemoryProfileStore::DeleteSection(const char* file, const char* section) {
  auto f = files_.find(Lower(file));
  // Removes only the section; the file entry stays, so FileExists remains true. Returns true even
  // when nothing was there.
  if (f != files_.end()) f->second.erase(Lower(section));
  return true;
}

bool MemoryProfileStore::FileExists(const char* file) { return files_.count(Lower(file)) != 0; }

std::map<std::string, std::string> MemoryProfileStore::Section(const char* file,
                                                               const char* section) const {
  auto f = files_.find(Lower(file));
  if (f == files_.end()) return {};
  auto s = f->second.find(Lower(section));
  return s == f->second.end() ? std::map<std::string, std::string>{} : s->second;
}

bool MemoryProfileStore::HasSection(const char* file, const char* section) const {
  auto f = files_.find(Lower(file));
  return f != files_.end() && f->second.count(Lower(section)) != 0;
}

namespace {
MemoryProfileStore g_defaultStore;
ProfileStore* g_store = &g_defaultStore;
}  // namespace

// Passing nullptr restores the built-in memory store rather than leaving Profile() without a
// target.
void SetProfileStore(ProfileStore* store) { g_store = store ? store : &g_defaultStore; }
ProfileStore& Profile() { return *g_store; }

}  // namespace nv

// Where the settings file lives: a store of sections of key=value texts.
//
//   ProfileStore         the interface (the Win32 face uses the private-profile functions)
//   MemoryProfileStore   the same semantics in memory, for tests and tools
//   SetProfileStore      install the store the settings routines use (nullptr: a memory store)
#pragma once

#include <map>
#include <string>

namespace nv {

class ProfileStore {
 public:
  virtual ~ProfileStore() = default;
  // True and the text when the key exists.
  virtual bool Read(const char* file, const char* section, const char* key, std::string* value) = 0;
  virtual bool Write(const char* file, const char* section, const char* key, const char* value) = 0;
  virtual bool DeleteSection(const char* file, const char* section) = 0;
  virtual bool FileExists(const char* file) = 0;
};

// Section and key names compare without regard to case, as the system's profile files do.
class MemoryProfileStore : public ProfileStore {
 public:
  bool Read(const char* file, const char* section, const char* key, std::string* value) override;
  bool Write(const char* file, const char* section, const char* key, const char* value) override;
  bool DeleteSection(const char* file, const char* section) override;
  bool FileExists(const char* file) override;

  // Test helpers: whole-section view and key count of one file.
  std::map<std::string, std::string> Section(const char* file, const char* section) const;
  bool HasSection(const char* file, const char* section) const;
  void RemoveFile(const char* file) { files_.erase(Lower(file)); }

 private:
  static std::string Lower(const char* s);
  // file -> section -> key -> value (all keys lower-cased)
  std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> files_;
};

void SetProfileStore(ProfileStore* store);
ProfileStore& Profile();

}  // namespace nv

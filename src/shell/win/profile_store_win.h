// The settings file through the system's private-profile functions: "norvane.ini" by bare
// name lives in the Windows directory.
#pragma once

#include "shell/profile_store.h"

namespace nv {

class PrivateProfileStore : public ProfileStore {
 public:
  bool Read(const char* file, const char* section, const char* key, std::string* value) override;
  bool Write(const char* file, const char* section, const char* key, const char* value) override;
  bool DeleteSection(const char* file, const char* section) override;
  bool FileExists(const char* file) override;
};

}  // namespace nv

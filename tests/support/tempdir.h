// tempdir.h - a directory of a test's own, removed with everything in it.
#pragma once

#include <string>

namespace testing_support {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return m_sPath; }
  std::string operator/(const std::string &sName) const { return m_sPath + "/" + sName; }

private:
  std::string m_sPath;
};

} // namespace testing_support

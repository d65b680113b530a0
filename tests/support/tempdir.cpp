#include "tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  std::string sTemplate = (std::filesystem::temp_directory_path() / "scsxt-test-XXXXXX").string();
  if (!mkdtemp(sTemplate.data()))
    throw std::runtime_error("mkdtemp failed");
  m_sPath = sTemplate;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(m_sPath, ec);
}

} // namespace testing_support

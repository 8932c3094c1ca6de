#include "zamble/ui/frame/zamble_doc.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

bool CZambleDoc::OnSaveDocument(const std::string& path, std::string* error) {
  // The document stores nothing: the file is created empty.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  file.close();
  if (!file) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  return true;
}

bool CZambleDoc::OnOpenDocument(const std::string& path, std::string* error) {
  // Nothing is read from the file, but it must be there to open.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    if (error) *error = std::strerror(EISDIR);
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  return true;
}

void CZambleDoc::SetPathName(const std::string& path) {
  pathName_ = path;
  size_t cut = path.find_last_of("/\\");
  title_ = cut == std::string::npos ? path : path.substr(cut + 1);
  if (title_.empty()) title_ = kDefaultTitle;
}

// The bench's document. It holds no data: every content lives in the views.
// Saving writes an empty file; opening only checks that the file can be
// read. Either names the document after the file.
#pragma once

#include <string>

class CZambleDoc {
 public:
  // The name of a document that has no file yet.
  static constexpr const char* kDefaultTitle = "Zamble";

  const std::string& GetTitle() const { return title_; }
  const std::string& GetPathName() const { return pathName_; }

  // Creates or empties the file; false with *error when it cannot be written.
  bool OnSaveDocument(const std::string& path, std::string* error);
  // False with *error when the file cannot be opened for reading.
  bool OnOpenDocument(const std::string& path, std::string* error);
  // The path and, as the title, its file name.
  void SetPathName(const std::string& path);

 private:
  std::string title_ = kDefaultTitle;
  std::string pathName_;
};

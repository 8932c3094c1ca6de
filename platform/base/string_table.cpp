/*
 * Keeps a process-wide map from id to a pair of texts and chooses between them at each lookup. The
 * mutex guards the map, while the language is an atomic that can change without it. A language
 * switch affects later lookups, not strings already returned.
 */
#include "platform/base/string_table.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace plat {
namespace {

struct Table {
  std::mutex m;
  std::unordered_map<unsigned, StringEntry> entries;
  std::atomic<Language> language{Language::kEnglish};
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

void RegisterStrings(std::span<const StringEntry> entries) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.m);
  // The entry is copied but the texts it points to are not, so they must stay alive as long as
  // lookups can happen.
  for (const StringEntry& e : entries) t.entries[e.id] = e;
}

void SetLanguage(Language language) {
  table().language.store(language);
}
Language CurrentLanguage() {
  return table().language.load();
}

Language LanguageFromEnvironment() {
  // When set, this variable decides alone: even an empty value gives English without a look at the
  // locale.
  if (const char* l = std::getenv("FT_LANG")) {
    return std::strncmp(l, "zh", 2) == 0 ? Language::kChinese : Language::kEnglish;
  }
  // The first non-empty variable wins, so LC_ALL=C with LANG=zh_CN.UTF-8 gives English.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return std::strncmp(v, "zh", 2) == 0 ? Language::kChinese : Language::kEnglish;
  }
  return Language::kEnglish;
}

std::string LoadString(unsigned id) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.m);
  auto it = t.entries.find(id);
  if (it == t.entries.end()) return {};
  const StringEntry& e = it->second;
  if (t.language.load() == Language::kChinese && e.chinese && *e.chinese) return e.chinese;
  return e.english ? e.english : "";
}

bool HasString(unsigned id) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.m);
  return t.entries.count(id) != 0;
}

}  // namespace plat

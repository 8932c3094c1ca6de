// Texts by id in English and Simplified Chinese (UTF-8). A program registers
// its table once at start-up and picks the language; code asks for id N and
// gets the text of that language.
#pragma once

#include <span>
#include <string>

namespace plat {

enum class Language { kEnglish, kChinese };

struct StringEntry {
  unsigned id;
  const char* english;
  const char* chinese;  // null or empty: the English text is used
};

// Adds entries to the process's table; a later entry with the same id wins.
void RegisterStrings(std::span<const StringEntry> entries);
void SetLanguage(Language language);
Language CurrentLanguage();
// The language a program starts in: FT_LANG=zh|en, else the locale (LANG
// starting with "zh" picks Chinese), else English.
Language LanguageFromEnvironment();
// The text of `id` in the current language; empty when the id is unknown.
std::string LoadString(unsigned id);
bool HasString(unsigned id);

}  // namespace plat

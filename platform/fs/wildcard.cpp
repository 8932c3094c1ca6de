/*
 * Decides whether a file name matches a DOS-style pattern. MatchesFilePattern first rewrites the
 * pattern into tokens, since the meaning of '*', '?' and '.' depends on the character that
 * follows, and Matcher then tries the tokens against the name by recursion with remembered
 * results.
 */
#include "platform/fs/wildcard.h"

#include <cstdint>
#include <vector>

#include "platform/fs/unicode_text.h"

namespace plat::fs {

namespace {

// Pattern tokens after the DOS translation.
enum : char16_t { kStar = 0xF001, kDosStar, kDosQm, kDosDot };

// Holds references, so pattern and name must outlive it. The memo has a cell for each pair of
// pattern and name positions, both ends included, with -1 for not yet known; this keeps patterns
// with several stars from trying the same pair again.
class Matcher {
 public:
  Matcher(const std::u16string& pattern, const std::u16string& name)
      : p_(pattern), n_(name), memo_((p_.size() + 1) * (n_.size() + 1), -1) {
    lastDot_ = n_.rfind(u'.');
    // Without a period the limit is the end of the name, so "*." can take all of "README".
    if (lastDot_ == std::u16string::npos) lastDot_ = n_.size();
  }

  bool Match(size_t pi, size_t ni) {
    int8_t& m = memo_[pi * (n_.size() + 1) + ni];
    if (m < 0) m = Compute(pi, ni) ? 1 : 0;
    return m == 1;
  }

 private:
  bool Compute(size_t pi, size_t ni) {
    const size_t len = n_.size();
    if (pi == p_.size()) return ni == len;
    char16_t t = p_[pi];
    switch (t) {
      case kStar:
        for (size_t k = ni; k <= len; ++k) {
          if (Match(pi + 1, k)) return true;
        }
        return false;
      case kDosStar: {
        // Up to the name's last period; past it, anything that is left.
        size_t end = ni <= lastDot_ ? lastDot_ : len;
        for (size_t k = ni; k <= end; ++k) {
          if (Match(pi + 1, k)) return true;
        }
        return false;
      }
      case kDosQm:
        if (ni < len && n_[ni] != u'.') return Match(pi + 1, ni + 1);
        while (pi < p_.size() && p_[pi] == kDosQm) ++pi;
        return Match(pi, ni);
      case kDosDot:
        // The period may be missing at the end of the name, so "readme.*" accepts "readme".
        if (ni == len) return Match(pi + 1, ni);
        return n_[ni] == u'.' && Match(pi + 1, ni + 1);
      default:
        return ni < len && UpperCase(t) == UpperCase(n_[ni]) && Match(pi + 1, ni + 1);
    }
  }

  const std::u16string& p_;
  const std::u16string& n_;
  std::vector<int8_t> memo_;
  size_t lastDot_;
};

}  // namespace

bool HasWildcards(const std::u16string& pattern) {
  return pattern.find_first_of(u"*?") != std::u16string::npos;
}

bool MatchesFilePattern(const std::u16string& pattern, const std::u16string& name) {
  if (pattern == u"*" || pattern == u"*.*") return true;
  std::u16string p;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char16_t c = pattern[i];
    char16_t next = i + 1 < pattern.size() ? pattern[i + 1] : 0;
    if (c == u'?') {
      p.push_back(kDosQm);
    } else if (c == u'*') {
      // For "*." and the name "a.b" this star stops at the period, the dot token takes it, and the
      // "b" left over makes the match fail.
      p.push_back(next == u'.' ? kDosStar : kStar);
    } else if (c == u'.' && (next == u'?' || next == u'*' || next == 0)) {
      p.push_back(kDosDot);
    } else {
      p.push_back(c);
    }
  }
  Matcher m(p, name);
  return m.Match(0, 0);
}

}  // namespace plat::fs

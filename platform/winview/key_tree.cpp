/*
 * Keeps registry keys as a tree of owned nodes and encodes their values as registry bytes. Writers
 * reach a key through Ensure, which walks the path from an unnamed top key and appends what is
 * missing; Find makes the same walk but creates nothing. The typed setters encode their data and
 * hand it to Set. Names are matched by linear search through SameName.
 */
#include "platform/winview/key_tree.h"

#include "platform/base/letter_case.h"

namespace plat::winview {

bool SameName(const std::string& a, const std::string& b) {
  return SameIgnoringCase(a, b);
}

namespace {

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    // Empty parts are dropped, so leading, trailing and doubled backslashes make no difference,
    // and a path of backslashes alone names the top key.
    if (c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

}  // namespace

const KeyTree::Key* KeyTree::Key::Child(const std::string& childName) const {
  for (const auto& k : subkeys) {
    if (SameName(k->name, childName)) return k.get();
  }
  return nullptr;
}

const reg::Value* KeyTree::Key::FindValue(const std::string& valueName) const {
  for (const auto& [n, v] : values) {
    if (SameName(n, valueName)) return &v;
  }
  return nullptr;
}

KeyTree::KeyTree() : top_(std::make_unique<Key>()) {}

// Keys sit behind unique_ptr, so the returned reference stays valid when more siblings are added.
// An existing key keeps the spelling it was created with.
KeyTree::Key& KeyTree::Ensure(const std::string& path) {
  Key* key = top_.get();
  for (const std::string& part : SplitPath(path)) {
    Key* next = nullptr;
    for (auto& k : key->subkeys) {
      if (SameName(k->name, part)) {
        next = k.get();
        break;
      }
    }
    if (next == nullptr) {
      key->subkeys.push_back(std::make_unique<Key>());
      next = key->subkeys.back().get();
      next->name = part;
    }
    key = next;
  }
  return *key;
}

const KeyTree::Key* KeyTree::Find(const std::string& path) const {
  const Key* key = top_.get();
  for (const std::string& part : SplitPath(path)) {
    key = key->Child(part);
    if (key == nullptr) return nullptr;
  }
  return key;
}

void KeyTree::Set(const std::string& path, const std::string& name, reg::Value value) {
  Key& key = Ensure(path);
  // A replaced value keeps its place in the order and its first spelling.
  for (auto& [n, v] : key.values) {
    if (SameName(n, name)) {
      v = std::move(value);
      return;
    }
  }
  key.values.emplace_back(name, std::move(value));
}

reg::Value KeyTree::StringValue(const std::string& text) {
  reg::Value v;
  v.type = reg::kRegSz;
  v.data.assign(text.begin(), text.end());
  v.data.push_back(0);
  return v;
}

reg::Value KeyTree::MultiStringValue(const std::vector<std::string>& texts) {
  reg::Value v;
  v.type = reg::kRegMultiSz;
  for (const std::string& t : texts) {
    v.data.insert(v.data.end(), t.begin(), t.end());
    v.data.push_back(0);
  }
  // The texts "ab" and "c" take six bytes: a, b, 0, c, 0, 0. An empty list is a single NUL.
  v.data.push_back(0);
  return v;
}

reg::Value KeyTree::DwordValue(uint32_t value) {
  reg::Value v;
  v.type = reg::kRegDword;
  // Low byte first on any host: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return v;
}

void KeyTree::SetString(const std::string& path, const std::string& name, const std::string& text) {
  Set(path, name, StringValue(text));
}

void KeyTree::SetMultiString(const std::string& path, const std::string& name,
                             const std::vector<std::string>& texts) {
  Set(path, name, MultiStringValue(texts));
}

void KeyTree::SetDword(const std::string& path, const std::string& name, uint32_t value) {
  Set(path, name, DwordValue(value));
}

void KeyTree::SetBinary(const std::string& path, const std::string& name,
                        const std::vector<uint8_t>& bytes) {
  reg::Value v;
  v.type = reg::kRegBinary;
  v.data = bytes;
  Set(path, name, std::move(v));
}

}  // namespace plat::winview

// Whether a model word, mode or code is one of a listed few.
#pragma once

#include <initializer_list>
#include <type_traits>

namespace trellon {

template <class T>
bool OneOf(T value, std::initializer_list<std::type_identity_t<T>> values) {
  for (const T& x : values) {
    if (value == x) return true;
  }
  return false;
}

}  // namespace trellon

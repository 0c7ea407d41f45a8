// Memory asked for while a run goes on. The library is built without
// exceptions, so no request of a run may throw: each one here gives null
// or false when the memory cannot be had, and the run then ends as out of
// memory. A program's own operator new is still the one asked (through
// its nothrow form, in which the C++ runtime catches what it throws).
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

// A new T, or null.
template <typename T, typename... Arguments>
std::unique_ptr<T> try_make(Arguments&&... arguments) {
  return std::unique_ptr<T>(new (std::nothrow) T(std::forward<Arguments>(arguments)...));
}

// A string's growth: `into` may be a caller's (rix::Output::buffer), whose
// allocator may throw, and what it throws is caught inside these two, the
// library's only code built with exceptions (strings.cpp), so that nothing
// is thrown through the run. False when the string could not grow; it is
// then as it was.
bool string_append(std::string& into, const void* bytes, std::size_t length) noexcept;
bool string_resize(std::string& text, std::size_t size) noexcept;

// A file kept in memory: a new entry of `files` named `name`, empty, whose
// string is returned (null when the memory cannot be had). The list holds
// room for `most` entries from the first, so that no entry moves while
// channels write to the strings of the earlier ones.
using named_strings = std::vector<std::pair<std::string, std::string>>;
std::string* add_named_string(named_strings& files, const char* name, std::size_t most) noexcept;

// An array that grows by checked requests: resize and push_back give false,
// with the array as it was, when the memory cannot be had.
template <typename T>
class checked_array {
 public:
  checked_array() = default;
  checked_array(const checked_array&) = delete;
  checked_array& operator=(const checked_array&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return items_[i]; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  T& back() { return items_[size_ - 1]; }
  void pop_back() { items_[--size_] = T(); }

  // The first `size` items kept; new ones are `value`, or made empty.
  bool resize(std::size_t size, const T& value) {
    const std::size_t old = size_;
    if (!resize(size)) return false;
    for (std::size_t i = old; i < size; ++i) items_[i] = value;
    return true;
  }
  bool resize(std::size_t size) {
    // Grown a step at a time, an array doubles, so that its growth costs
    // no more than its size.
    if (size > capacity_ && !reserve(size > 2 * capacity_ ? size : 2 * capacity_)) return false;
    for (std::size_t i = size; i < size_; ++i) items_[i] = T();
    for (std::size_t i = size_; i < size; ++i) items_[i] = T();
    size_ = size;
    return true;
  }

  bool push_back(T&& item) {
    if (size_ == capacity_ && !reserve(capacity_ < 8 ? 8 : 2 * capacity_)) return false;
    items_[size_++] = std::move(item);
    return true;
  }

 private:
  bool reserve(std::size_t capacity) {
    std::unique_ptr<T[]> bigger(new (std::nothrow) T[capacity]);
    if (bigger == nullptr) return false;
    for (std::size_t i = 0; i < size_; ++i) bigger[i] = std::move(items_[i]);
    items_ = std::move(bigger);
    capacity_ = capacity;
    return true;
  }

  std::unique_ptr<T[]> items_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

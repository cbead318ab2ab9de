// A single value shared between the main thread and the worker threads.
//
// The macro player writes the DPI level and the report-rate step and reads the
// button functions while the main thread owns and edits the same record. Each
// of these is one value written whole; no two of them need to change together,
// so a relaxed atomic per field is enough and keeps the record free of data
// races. Unlike std::atomic the wrapper copies and compares, so a whole record
// can still be copied, compared and assigned like a plain struct.
#pragma once

#include <atomic>

namespace qk5 {

template <typename T>
class RelaxedAtomic {
 public:
  constexpr RelaxedAtomic() noexcept : value_(T{}) {}
  constexpr explicit RelaxedAtomic(T value) noexcept : value_(value) {}
  RelaxedAtomic(const RelaxedAtomic& other) noexcept : value_(other.load()) {}
  RelaxedAtomic& operator=(const RelaxedAtomic& other) noexcept {
    store(other.load());
    return *this;
  }
  RelaxedAtomic& operator=(T value) noexcept {
    store(value);
    return *this;
  }

  T load() const noexcept { return value_.load(std::memory_order_relaxed); }
  void store(T value) noexcept { value_.store(value, std::memory_order_relaxed); }
  operator T() const noexcept { return load(); }

  // Replaces the value with f(old value) as one atomic step; returns the new value.
  template <typename F>
  T update(F f) noexcept {
    T old = load();
    T next = f(old);
    while (!value_.compare_exchange_weak(old, next, std::memory_order_relaxed)) next = f(old);
    return next;
  }

  bool operator==(const RelaxedAtomic& other) const noexcept { return load() == other.load(); }

 private:
  std::atomic<T> value_;
};

}  // namespace qk5

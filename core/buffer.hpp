#pragma once
// Buffers that a file read or a computation fills whole right after they are sized: their new
// elements are left uninitialised rather than zeroed first.

#include <memory>
#include <utility>
#include <vector>

namespace corvane {

/// The standard allocator, except that a value-initialised element (as resize() makes) is left
/// default-initialised: for plain numbers, not written at all.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <class U>
  explicit DefaultInitAllocator(const DefaultInitAllocator<U>& /*other*/) noexcept {}

  template <class U>
  void construct(U* place) noexcept(noexcept(U())) {
    ::new (static_cast<void*>(place)) U;
  }
  template <class U, class... Arguments>
  void construct(U* place, Arguments&&... arguments) {
    ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
  }
};

/// A vector whose resize() does not zero the new elements.
template <class T>
using Buffer = std::vector<T, DefaultInitAllocator<T>>;

}  // namespace corvane

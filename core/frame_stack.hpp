#pragma once
// A frame stack: one integer plane per exposure, in file order. It is held in memory, or, once told
// how many planes it may hold there, keeps the planes past those in a temporary file and brings them
// in one at a time as they are asked for. Every stage walks the stack plane by plane, so the memory
// of a night stops growing with its number of exposures.

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/image.hpp"

namespace corvane {

class FrameStack {
 public:
  template <class Stack, class Plane>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ImageI;
    using difference_type = std::ptrdiff_t;
    using pointer = Plane*;
    using reference = Plane&;
    Iterator() = default;
    Iterator(Stack* stack, std::size_t index) : stack_(stack), index_(index) {}
    reference operator*() const { return (*stack_)[index_]; }
    pointer operator->() const { return &(*stack_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }
    friend bool operator!=(const Iterator& a, const Iterator& b) { return a.index_ != b.index_; }

   private:
    Stack* stack_ = nullptr;
    std::size_t index_ = 0;
  };
  using iterator = Iterator<FrameStack, ImageI>;
  using const_iterator = Iterator<const FrameStack, const ImageI>;

  FrameStack();
  FrameStack(std::initializer_list<ImageI> planes);
  FrameStack(std::size_t count, const ImageI& plane);
  /// A copy held in memory, whatever the original holds in its file.
  FrameStack(const FrameStack& other);
  FrameStack& operator=(const FrameStack& other);
  FrameStack(FrameStack&& other) noexcept;
  FrameStack& operator=(FrameStack&& other) noexcept;
  ~FrameStack();

  /// Planes added from now on past the first `held` (at least 1) go to a temporary file of
  /// `folder` (a path ending with its separator, or empty for the current folder). The file has no
  /// name once made: nothing is left behind, however the run ends.
  void hold_at_most(std::size_t held, std::string folder);
  /// How many planes are held in memory; the others are in the file.
  [[nodiscard]] std::size_t held() const { return held_.size(); }

  [[nodiscard]] std::size_t size() const { return held_.size() + filed_; }
  /// The rows of plane n, without bringing it in from the file.
  [[nodiscard]] Eigen::Index rows(std::size_t n) const { return n < held_.size() ? held_[n].rows() : filed_rows_; }
  /// The columns of plane n, likewise.
  [[nodiscard]] Eigen::Index cols(std::size_t n) const { return n < held_.size() ? held_[n].cols() : filed_cols_; }
  [[nodiscard]] bool empty() const { return size() == 0; }

  /// Plane n. A plane of the file is brought into one buffer shared by all of them: the reference
  /// holds until another plane of the file is asked for, and what is written through it is kept.
  [[nodiscard]] ImageI& operator[](std::size_t n);
  [[nodiscard]] const ImageI& operator[](std::size_t n) const;
  /// Plane n for its last use: it may be changed, but a plane of the file keeps its stored samples,
  /// so the stack is not to be read again once its planes have been taken this way.
  [[nodiscard]] ImageI& for_last_use(std::size_t n);
  [[nodiscard]] ImageI& front() { return (*this)[0]; }
  [[nodiscard]] const ImageI& front() const { return (*this)[0]; }
  [[nodiscard]] ImageI& back() { return (*this)[size() - 1]; }
  [[nodiscard]] const ImageI& back() const { return (*this)[size() - 1]; }

  [[nodiscard]] iterator begin() { return {this, 0}; }
  [[nodiscard]] iterator end() { return {this, size()}; }
  [[nodiscard]] const_iterator begin() const { return {this, 0}; }
  [[nodiscard]] const_iterator end() const { return {this, size()}; }

  void reserve(std::size_t count) { held_.reserve(count); }
  void push_back(ImageI plane);
  /// A new last plane made of `arguments` as an ImageI is; for a plane of the file, its samples are
  /// those the buffer held (uninitialised, as a new ImageI of a size is).
  template <class... Arguments>
  ImageI& emplace_back(Arguments&&... arguments) {
    if (held_.size() < held_limit_) return held_.emplace_back(std::forward<Arguments>(arguments)...);
    return new_filed_plane(ImageI(std::forward<Arguments>(arguments)...));
  }
  /// A new last plane of `rows` × `columns` samples; one of the file takes the buffer as it is.
  ImageI& emplace_back(Eigen::Index rows, Eigen::Index columns);
  /// Drops every plane, and the file.
  void clear();

 private:
  ImageI& new_filed_plane(ImageI&& plane);
  // The buffer, which holds the samples of a new last plane, made that plane of the file.
  ImageI& buffer_as_new_plane();
  // Brings plane n (of the file) into the buffer, keeping first what was written to the one it held.
  void bring(std::size_t n) const;
  void keep_buffer() const;

  std::vector<ImageI> held_;
  std::size_t held_limit_;
  std::string folder_;
  std::size_t filed_ = 0;
  Eigen::Index filed_rows_ = 0;  // every plane of the file has the size of the first
  Eigen::Index filed_cols_ = 0;
  class PlaneFile;
  std::unique_ptr<PlaneFile> file_;
  mutable ImageI buffer_;
  mutable std::size_t buffer_plane_;  // the plane of the file in the buffer, or none
  mutable bool buffer_changed_ = false;
};

}  // namespace corvane

// gui_cell: the number a control shows and changes, held by its place in memory.
//
// A control edits a 32-bit field of whoever made it: a plain int32_t, or a field of an enum type
// stored in 32 bits (a code of a record). The cell copies the field's bytes in and out, so that an
// enum object is never read or written through an int32_t lvalue (which the optimiser may assume
// never happens), and the toolkit need not know the field's type.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

template <typename T>
concept gui_cell_field = sizeof(T) == sizeof(int32_t) &&
                         (std::is_integral_v<T> || std::is_enum_v<T>)&&!std::is_const_v<T>;
template <typename T>
concept gui_cell_view_field = gui_cell_field<std::remove_const_t<T>>;

// The number held at place, copied out of its bytes.
inline int32_t gui_cell_read(const void* place) {
    int32_t value;
    std::memcpy(&value, place, sizeof value);
    return value;
}

// A field that a control reads only.
class gui_int_view {
  public:
    gui_int_view() = default;
    gui_int_view(std::nullptr_t) {}
    template <gui_cell_view_field T>
    gui_int_view(T* field) : place_(field) {}

    explicit operator bool() const { return place_ != nullptr; }
    int32_t get() const { return gui_cell_read(place_); }
    bool operator==(const gui_int_view&) const = default;

  private:
    const void* place_ = nullptr;
};

// A field that a control reads and sets.
class gui_int_cell {
  public:
    gui_int_cell() = default;
    gui_int_cell(std::nullptr_t) {}
    template <gui_cell_field T>
    gui_int_cell(T* field) : place_(field) {}

    explicit operator bool() const { return place_ != nullptr; }
    int32_t get() const { return gui_cell_read(place_); }
    void set(int32_t value) const { std::memcpy(place_, &value, sizeof value); }
    bool operator==(const gui_int_cell&) const = default;
    // Where the field is (to tell which field a control edits).
    const void* place() const { return place_; }

  private:
    void* place_ = nullptr;
};

// record_code: the compiler's guard over the coded fields of the shared records.
//
// A coded field has the enum type of its code space, with the underlying type the record has
// always stored, so that sizes and offsets stay. The enum keeps its values unqualified and still
// reads as a number where one is wanted (a table index, a printed value, a file's word), but the
// compiler refuses a code set to a bare number (no conversion from int), passed as one (the
// parameter is the enum) and, through the deleted operators below, compared with one. A value that
// arrives as a number (a file, a message, the remote protocol) becomes a code at that door, through
// code_from.
#pragma once

#include <compare>
#include <concepts>
#include <type_traits>

template <typename E>
struct is_record_code : std::false_type {};

template <typename E>
concept record_code = is_record_code<E>::value;

// Declares E a record code (at global scope, after the enum).
#define QV7_RECORD_CODE(E) \
    template <>            \
    struct is_record_code<E> : std::true_type {}

// A code compared with a number: name the value, or convert the number at its door.
template <record_code E, std::integral N>
bool operator==(E, N) = delete;
template <record_code E, std::integral N>
std::strong_ordering operator<=>(E, N) = delete;

// What a code is made from, and what it is read back as: an enum, from a number or another enum.
template <typename E>
concept code_enum = std::is_enum_v<E>;
template <typename N>
concept code_source = std::integral<N> || std::is_enum_v<N>;

// The code of a number read from outside (a file, a message, the wire, another code space's
// constant), once checked by the caller or stored as it came (the record keeps any value of its
// underlying type).
template <code_enum E, code_source N>
constexpr E code_from(N value) {
    return static_cast<E>(value);
}

// The number of a code, for arithmetic and tables.
template <code_enum E>
constexpr std::underlying_type_t<E> code_value(E code) {
    return static_cast<std::underlying_type_t<E>>(code);
}

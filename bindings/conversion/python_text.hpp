#pragma once

// Python strs read as UTF-8. A str may hold what UTF-8 cannot (a lone
// surrogate, "\ud800"), and so may the repr of any object and the name of
// any type (a class's __module__ is any str): nanobind's str::c_str() then
// gives a null pointer, which no message or std::string may be built from.
// Every str the methods read goes through here.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include <nanobind/nanobind.h>

namespace Tokfen::bindings {

namespace nb = nanobind;

// The UTF-8 of a str, read in place: the str owns the bytes and must outlive
// the view. Throws nb::python_error with the interpreter's error (a lone
// surrogate: UnicodeEncodeError; out of memory: MemoryError).
std::string_view utf8_of(nb::handle str);

// An object as a message shows it: its repr, of `most` characters at most,
// as UTF-8. It never fails because of the object: a character UTF-8 cannot
// hold is shown as its escape (\ud800), and a repr that raises or gives no
// str as "<unprintable T object>".
std::string shown(nb::handle object, std::size_t most = std::numeric_limits<std::size_t>::max());

// The name of an object's type as nanobind gives it (module.name for a
// class defined in Python), as UTF-8 in the same way.
std::string shown_type(nb::handle object);

}  // namespace Tokfen::bindings

#pragma once

// The state that pickle and copy carry for an instance: the model's bytes,
// and for an instance of a subclass that has attributes of its own, those
// attributes too, as (bytes, dict).

#include <cstdint>
#include <span>

#include <nanobind/nanobind.h>

namespace Tokfen::bindings {

namespace nb = nanobind;

struct PickledState {
    std::span<const std::uint8_t> model;  // held by the state object
    nb::object attributes;                // a dict, or not valid
};

// __reduce__'s state for `self`: __getstate__'s bytes, paired with the
// instance's __dict__ when that is not empty.
nb::object state_to_pickle(nb::handle self);

// The parts of a state `state_to_pickle` made (or of __getstate__'s bytes
// alone); TypeError for anything else. `state` must outlive the result.
PickledState pickled_state(nb::handle state);

// Puts the attributes of a pickled state back on the instance.
void restore_attributes(nb::handle self, nb::handle attributes);

}  // namespace Tokfen::bindings

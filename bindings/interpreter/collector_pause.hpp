#pragma once

#include <Python.h>

namespace Tokfen::bindings {

// Holds Python's cyclic garbage collector off while a call builds many
// containers that can hold no cycle (a batch's lists of ints), and turns it
// back on after, if it was on. Otherwise every few hundred new lists start
// a collection, and the growing older generations are walked again and
// again: a third of the time of a batch of one-line texts. Other threads
// only see collection deferred until the call ends. Made and ended with the
// GIL held.
class CollectorPause {
public:
    CollectorPause() : was_enabled_(PyGC_Disable() == 1) {}
    ~CollectorPause() {
        if (was_enabled_) PyGC_Enable();
    }
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;

private:
    bool was_enabled_;
};

}  // namespace Tokfen::bindings

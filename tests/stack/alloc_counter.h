// Counting of heap calls in a test program (alloc_counter.cpp replaces the
// allocator): malloc, calloc, realloc, the aligned allocations and every
// operator new, from this program and from any shared object it loads.
#ifndef TAVIK_TESTS_STACK_ALLOC_COUNTER_H
#define TAVIK_TESTS_STACK_ALLOC_COUNTER_H

namespace test_support {

// Starts counting from zero.
void arm_allocation_counter();
// Stops counting; the heap calls since arm_allocation_counter().
long disarm_allocation_counter();

}  // namespace test_support

#endif

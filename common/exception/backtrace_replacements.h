// Replacements for two pieces of libbacktrace: its sort and its memory
// allocator. They are defined in symbolizer.cpp, which every program that
// resolves frames links, so that the static link takes them in place of
// libbacktrace's own (its object files sort.o and mmap.o hold nothing else).
//
// Why: a process's first failure report makes libbacktrace read the whole
// symbol table and every unit's abbreviations and address ranges.
//   - Its quicksort swaps entries a byte at a time; sorting the symbol table
//     and the units' ranges with it took most of that report's time.
//   - Its default allocator maps a page from the kernel for each allocation
//     its free list cannot serve (about 140 system calls and page faults for
//     one report) and walks that list on every free.
// The replacements sort with the standard library and allocate with malloc,
// as libbacktrace itself does on systems without mmap.
#ifndef VARNEL_COMMON_EXCEPTION_BACKTRACE_REPLACEMENTS_H_
#define VARNEL_COMMON_EXCEPTION_BACKTRACE_REPLACEMENTS_H_

#include <cstddef>

#include <backtrace.h>

extern "C" {

// libbacktrace's growable array: `size` bytes in use at `base`, and `alloc`
// more bytes free after them.
struct backtrace_vector {
  void* base;
  std::size_t size;
  std::size_t alloc;
};

// Sorts like qsort; entries that compare equal keep their order.
void backtrace_qsort(void* base, std::size_t count, std::size_t size, int (*compare)(const void*, const void*));

void* backtrace_alloc(backtrace_state* state, std::size_t size, backtrace_error_callback on_error, void* data);
void backtrace_free(backtrace_state* state, void* block, std::size_t size, backtrace_error_callback on_error,
                    void* data);

// Makes room for `size` more bytes at the end and returns where they start.
void* backtrace_vector_grow(backtrace_state* state, std::size_t size, backtrace_error_callback on_error, void* data,
                            backtrace_vector* vec);
// Gives the unused tail back; an empty vector gives its whole block back.
int backtrace_vector_release(backtrace_state* state, backtrace_vector* vec, backtrace_error_callback on_error,
                             void* data);
// Hands the vector's block to the caller (to be given to backtrace_free) and
// leaves the vector empty.
void* backtrace_vector_finish(backtrace_state* state, backtrace_vector* vec, backtrace_error_callback on_error,
                              void* data);
}

#endif  // VARNEL_COMMON_EXCEPTION_BACKTRACE_REPLACEMENTS_H_

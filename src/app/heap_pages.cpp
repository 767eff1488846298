#include "app/heap_pages.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__) && defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE)

namespace {

// "always" or "madvise": the kernel gives huge pages to a range that asks.
bool huge_pages_on_request()
{
    std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!f)
        return false;
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    return read && (std::strstr(line, "[always]") || std::strstr(line, "[madvise]"));
}

// Keeps the compiler from leaving out a malloc and free whose block is not
// used: here the allocator's side effects are the point.
void* volatile last_block = nullptr;

}  // namespace

void reserve_heap_in_huge_pages()
{
    if (!huge_pages_on_request())
        return;
    // Just below the largest block glibc's malloc ever takes from the heap
    // rather than mapping it on its own (32 MiB on 64-bit systems).
    constexpr std::size_t stretch = (std::size_t{32} << 20) - (std::size_t{64} << 10);
    char* const before = static_cast<char*>(sbrk(0));
    // Freeing a mapped block of this size lets malloc serve blocks of up to
    // this size from the heap from now on, and keep that much free at the
    // heap's end: what it does by itself after a program's first large free.
    // No mallopt setting is touched, so malloc keeps adapting as before.
    last_block = std::malloc(stretch);
    std::free(last_block);
    // The next such block makes the heap grow by it, untouched but for the
    // block's header; freed, it stays as the heap's free end, which is what
    // start-up allocates from. (Had malloc served the first block from the
    // heap already, that one grew it.)
    last_block = std::malloc(stretch);
    char* const after = static_cast<char*>(sbrk(0));
    std::free(last_block);
    last_block = nullptr;
    if (after <= before)
        return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    auto* const start = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(before) & ~(page - 1));
    madvise(start, static_cast<std::size_t>(after - start), MADV_HUGEPAGE);
}

#else

void reserve_heap_in_huge_pages() {}

#endif

#pragma once
// Start-up builds several hundred widgets, and under style sheets each of
// them leaves caches on the heap: tens of megabytes, each page of it first
// touched by itself, one page fault per 4 KiB. Where the kernel hands out
// transparent huge pages on request, the heap's first 32 MiB ask for them
// instead, which takes more than half of the page faults off every start.

// Call first thing in main, before the application object. Does nothing
// where huge pages are off or unknown (another C library, another kernel).
void reserve_heap_in_huge_pages();

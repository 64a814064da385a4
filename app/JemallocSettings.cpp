// jemalloc's settings for the program, read when it starts. Freed pages go back to the system
// at once rather than some seconds later: a flood of lines then leaves no more memory behind
// than glibc's allocator does, and measured no slower than keeping them.
//
// A few arenas, not four for each processor: each window's thread would otherwise take an
// arena of its own, and with it a fresh page of every size of block it ever used. And small
// thread caches (32 blocks of each size, none above 8 KiB): a window's thread holds its cache
// full of freed blocks for as long as it waits. Together about 130 KiB less for each window,
// with the same processor time a line in a flood and at 2 000 lines a second.
extern "C" {
// jemalloc reads this name; the program's definition takes the place of the library's empty one.
extern const char* malloc_conf;
const char* malloc_conf =
    "dirty_decay_ms:0,muzzy_decay_ms:0,narenas:4,tcache_nslots_small_max:32,lg_tcache_max:13";
}

// jemalloc's settings for the program, read when it starts. Freed pages go back to the system
// at once rather than some seconds later: a flood of lines then leaves no more memory behind
// than glibc's allocator does, and measured no slower than keeping them.
extern "C" {
// jemalloc reads this name; the program's definition takes the place of the library's empty one.
extern const char* malloc_conf;
const char* malloc_conf = "dirty_decay_ms:0,muzzy_decay_ms:0";
}

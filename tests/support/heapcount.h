#pragma once

// Counts a whole program's heap traffic by replacing its global operator new
// and delete; with HEAPCOUNT_MALLOC defined before the include, malloc, calloc
// and realloc are counted too. Include it from exactly ONE source file of a
// program: it defines the replacements, which the C++ rules allow once.
//
// While attribution is on, every allocation is charged to whose code asked
// for it: the innermost frame of its call stack that lies neither in this
// counter nor in the C or C++ run-time libraries. A frame in the program's own
// executable charges the program, one in SDL charges SDL, and anything else
// (the GL driver, its compiler, X11) charges a library. So a std::string grown
// by the program's code is the program's, and the same call made by the
// driver's C++ code is the driver's. Attribution takes a stack trace per
// allocation; with it off, blocks are only counted.

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
// Bounds of the section that holds this counter's own code (set by the linker).
extern const char __start_heapcount_hooks[];
extern const char __stop_heapcount_hooks[];
}

#define HEAPCOUNT_HOOK __attribute__((noinline, section("heapcount_hooks")))

// AddressSanitizer brings its own allocator and has to see every block, so
// under it nothing is replaced and every count stays 0. GCC says so with a
// macro, Clang through __has_feature.
#if defined(__has_feature)
#define HEAPCOUNT_CLANG_ASAN __has_feature(address_sanitizer)
#else
#define HEAPCOUNT_CLANG_ASAN 0
#endif
#if defined(__SANITIZE_ADDRESS__) || HEAPCOUNT_CLANG_ASAN
#define HEAPCOUNT_ENABLED 0
#else
#define HEAPCOUNT_ENABLED 1
#endif

namespace heapcount {

// Whether this build counts at all.
inline constexpr bool enabled = HEAPCOUNT_ENABLED != 0;

enum Source : unsigned { unattributed, program, sdl, library, unknown, sourceCount };

inline const char* sourceName(unsigned source)
{
    static const char* const names[sourceCount] = {"unattributed", "program", "SDL", "library",
                                                   "unknown"};
    return source < sourceCount ? names[source] : "?";
}

// Totals since the start of the program; subtract two of them for a window.
struct Counts {
    long long newCalls[sourceCount] = {};
    long long newBytes[sourceCount] = {};
    long long liveBlocks[sourceCount] = {};
    long long liveBytes[sourceCount] = {};
    long long mallocCalls[sourceCount] = {};

    long long allNewCalls() const { return sum(newCalls); }
    long long allLiveBytes() const { return sum(liveBytes); }
    long long allMallocCalls() const { return sum(mallocCalls); }

  private:
    static long long sum(const long long (&values)[sourceCount])
    {
        long long total = 0;
        for (const long long value : values)
            total += value;
        return total;
    }
};

inline Counts operator-(const Counts& after, const Counts& before)
{
    Counts d;
    for (unsigned s = 0; s < sourceCount; ++s) {
        d.newCalls[s] = after.newCalls[s] - before.newCalls[s];
        d.newBytes[s] = after.newBytes[s] - before.newBytes[s];
        d.liveBlocks[s] = after.liveBlocks[s] - before.liveBlocks[s];
        d.liveBytes[s] = after.liveBytes[s] - before.liveBytes[s];
        d.mallocCalls[s] = after.mallocCalls[s] - before.mallocCalls[s];
    }
    return d;
}

namespace detail {

constexpr int maxFrames = 32;
constexpr int maxSamples = 8;
constexpr int maxRanges = 16;
// Every block carries its size and source in front of it; 16 keeps the
// alignment that malloc gives.
constexpr std::size_t headerSize = 16;

struct Header {
    std::size_t size;
    unsigned source;
};
static_assert(sizeof(Header) <= headerSize);

struct Range {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    Source source = unknown; // unattributed marks the run-time libraries, which are skipped
};

struct Sample {
    void* frames[maxFrames];
    int depth;
};

struct State {
    std::atomic<long long> newCalls[sourceCount] = {};
    std::atomic<long long> newBytes[sourceCount] = {};
    std::atomic<long long> liveBlocks[sourceCount] = {};
    std::atomic<long long> liveBytes[sourceCount] = {};
    std::atomic<long long> mallocCalls[sourceCount] = {};
    std::atomic<bool> attributing{false};
    Range ranges[maxRanges];
    int rangeCount = 0;
    Sample samples[maxSamples];
    std::atomic<int> sampleCount{0};
};

inline State state;
inline thread_local bool insideHook = false;

inline bool mentions(const char* text, const char* word)
{
    return std::strstr(text, word) != nullptr;
}

inline int collectRange(dl_phdr_info* info, std::size_t, void* data)
{
    auto& s = *static_cast<State*>(data);
    const char* const name = info->dlpi_name;
    Source source = library;
    if (name == nullptr || name[0] == '\0')
        source = program;
    else if (mentions(name, "libSDL2"))
        source = sdl;
    else if (mentions(name, "libc.so") || mentions(name, "libstdc++") || mentions(name, "libgcc_s"))
        source = unattributed;
    else
        return 0; // any other object is a library, which is what an unknown range means too
    for (int i = 0; i < info->dlpi_phnum && s.rangeCount < maxRanges; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0)
            continue;
        const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        s.ranges[s.rangeCount++] = {begin, begin + segment.p_memsz, source};
    }
    return 0;
}

HEAPCOUNT_HOOK Source classify(void* const* frames, int depth)
{
    const auto hooksBegin = reinterpret_cast<std::uintptr_t>(__start_heapcount_hooks);
    const auto hooksEnd = reinterpret_cast<std::uintptr_t>(__stop_heapcount_hooks);
    for (int f = 0; f < depth; ++f) {
        // A return address points just past its call.
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(frames[f]) - 1;
        if (address >= hooksBegin && address < hooksEnd)
            continue;
        Source source = library;
        for (int r = 0; r < state.rangeCount; ++r)
            if (address >= state.ranges[r].begin && address < state.ranges[r].end)
                source = state.ranges[r].source;
        if (source != unattributed)
            return source;
    }
    return unknown;
}

HEAPCOUNT_HOOK Source attribute()
{
    if (!state.attributing.load(std::memory_order_acquire) || insideHook)
        return unattributed;
    insideHook = true;
    void* frames[maxFrames];
    const int depth = backtrace(frames, maxFrames);
    const Source source = classify(frames, depth);
    if (source == program) {
        const int slot = state.sampleCount.fetch_add(1);
        if (slot < maxSamples) {
            std::memcpy(state.samples[slot].frames, frames, sizeof frames);
            state.samples[slot].depth = depth;
        }
    }
    insideHook = false;
    return source;
}

HEAPCOUNT_HOOK void* allocate(std::size_t size, std::size_t alignment)
{
    const std::size_t front = alignment > headerSize ? alignment : headerSize;
    if (size > SIZE_MAX - front)
        return nullptr;
    void* const base = alignment > headerSize ? __libc_memalign(alignment, front + size)
                                              : __libc_malloc(front + size);
    if (base == nullptr)
        return nullptr;
    const Source source = attribute();
    char* const block = static_cast<char*>(base) + front;
    auto* const header = reinterpret_cast<Header*>(block - headerSize);
    header->size = size;
    header->source = source;
    state.newCalls[source].fetch_add(1, std::memory_order_relaxed);
    state.newBytes[source].fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
    state.liveBlocks[source].fetch_add(1, std::memory_order_relaxed);
    state.liveBytes[source].fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
    return block;
}

HEAPCOUNT_HOOK void release(void* block, std::size_t alignment)
{
    if (block == nullptr)
        return;
    const std::size_t front = alignment > headerSize ? alignment : headerSize;
    const auto* const header =
        reinterpret_cast<const Header*>(static_cast<char*>(block) - headerSize);
    state.liveBlocks[header->source].fetch_sub(1, std::memory_order_relaxed);
    state.liveBytes[header->source].fetch_sub(static_cast<long long>(header->size),
                                              std::memory_order_relaxed);
    __libc_free(static_cast<char*>(block) - front);
}

HEAPCOUNT_HOOK void* allocateOrThrow(std::size_t size, std::size_t alignment)
{
    for (;;) {
        if (void* const block = allocate(size, alignment))
            return block;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

HEAPCOUNT_HOOK void* allocateOrNull(std::size_t size, std::size_t alignment) noexcept
{
    try {
        return allocateOrThrow(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

#ifdef HEAPCOUNT_MALLOC
HEAPCOUNT_HOOK void countMalloc()
{
    state.mallocCalls[attribute()].fetch_add(1, std::memory_order_relaxed);
}
#endif

inline std::string describeFrame(void* frame)
{
    Dl_info info{};
    char line[512];
    if (dladdr(frame, &info) == 0 || info.dli_fname == nullptr) {
        std::snprintf(line, sizeof line, "    %p\n", frame);
        return line;
    }
    int status = 0;
    char* const demangled =
        info.dli_sname ? abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status) : nullptr;
    const char* const symbol = demangled ? demangled : info.dli_sname ? info.dli_sname : "?";
    const auto offset =
        reinterpret_cast<std::uintptr_t>(frame) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    std::snprintf(line, sizeof line, "    %s (%s+0x%zx)\n", symbol, info.dli_fname,
                  static_cast<std::size_t>(offset));
    std::free(demangled);
    return line;
}

} // namespace detail

// Starts or stops charging each new block to its source. The first start also
// maps the loaded code and primes the stack walker, which allocates once.
inline void setAttributing(bool on)
{
    using namespace detail;
    if (on && state.rangeCount == 0) {
        dl_iterate_phdr(collectRange, &state);
        void* frames[maxFrames];
        insideHook = true;
        backtrace(frames, maxFrames);
        insideHook = false;
    }
    state.attributing.store(on, std::memory_order_release);
}

inline Counts counts()
{
    using namespace detail;
    Counts c;
    for (unsigned s = 0; s < sourceCount; ++s) {
        c.newCalls[s] = state.newCalls[s].load();
        c.newBytes[s] = state.newBytes[s].load();
        c.liveBlocks[s] = state.liveBlocks[s].load();
        c.liveBytes[s] = state.liveBytes[s].load();
        c.mallocCalls[s] = state.mallocCalls[s].load();
    }
    return c;
}

// Forgets the call stacks kept of the program's own allocations.
inline void clearSamples()
{
    detail::state.sampleCount.store(0);
}

// The call stacks of the first few allocations charged to the program since
// the last clearSamples, for a failure message (pass them to addr2line).
inline std::string programSamples()
{
    using namespace detail;
    std::string text;
    const int count = state.sampleCount.load();
    for (int i = 0; i < count && i < maxSamples; ++i) {
        text += "  allocation " + std::to_string(i + 1) + ":\n";
        for (int f = 0; f < state.samples[i].depth; ++f)
            text += describeFrame(state.samples[i].frames[f]);
    }
    return text;
}

} // namespace heapcount

#if HEAPCOUNT_ENABLED
HEAPCOUNT_HOOK void* operator new(std::size_t size)
{
    return heapcount::detail::allocateOrThrow(size, 0);
}
HEAPCOUNT_HOOK void* operator new[](std::size_t size)
{
    return heapcount::detail::allocateOrThrow(size, 0);
}
HEAPCOUNT_HOOK void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return heapcount::detail::allocateOrNull(size, 0);
}
HEAPCOUNT_HOOK void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return heapcount::detail::allocateOrNull(size, 0);
}
HEAPCOUNT_HOOK void* operator new(std::size_t size, std::align_val_t alignment)
{
    return heapcount::detail::allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
HEAPCOUNT_HOOK void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return heapcount::detail::allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
HEAPCOUNT_HOOK void* operator new(std::size_t size, std::align_val_t alignment,
                                  const std::nothrow_t&) noexcept
{
    return heapcount::detail::allocateOrNull(size, static_cast<std::size_t>(alignment));
}
HEAPCOUNT_HOOK void* operator new[](std::size_t size, std::align_val_t alignment,
                                    const std::nothrow_t&) noexcept
{
    return heapcount::detail::allocateOrNull(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* block) noexcept
{
    heapcount::detail::release(block, 0);
}
void operator delete[](void* block) noexcept
{
    heapcount::detail::release(block, 0);
}
void operator delete(void* block, std::size_t) noexcept
{
    heapcount::detail::release(block, 0);
}
void operator delete[](void* block, std::size_t) noexcept
{
    heapcount::detail::release(block, 0);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    heapcount::detail::release(block, 0);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    heapcount::detail::release(block, 0);
}
void operator delete(void* block, std::align_val_t alignment) noexcept
{
    heapcount::detail::release(block, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::align_val_t alignment) noexcept
{
    heapcount::detail::release(block, static_cast<std::size_t>(alignment));
}
void operator delete(void* block, std::size_t, std::align_val_t alignment) noexcept
{
    heapcount::detail::release(block, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::size_t, std::align_val_t alignment) noexcept
{
    heapcount::detail::release(block, static_cast<std::size_t>(alignment));
}
void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    heapcount::detail::release(block, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    heapcount::detail::release(block, static_cast<std::size_t>(alignment));
}

#ifdef HEAPCOUNT_MALLOC
// glibc lets a program replace malloc as long as free, calloc and realloc come
// with it; the blocks still come from glibc's own allocator.
extern "C" HEAPCOUNT_HOOK void* malloc(std::size_t size)
{
    heapcount::detail::countMalloc();
    return __libc_malloc(size);
}
extern "C" void free(void* block)
{
    __libc_free(block);
}
extern "C" HEAPCOUNT_HOOK void* calloc(std::size_t count, std::size_t size)
{
    heapcount::detail::countMalloc();
    return __libc_calloc(count, size);
}
extern "C" HEAPCOUNT_HOOK void* realloc(void* block, std::size_t size)
{
    heapcount::detail::countMalloc();
    return __libc_realloc(block, size);
}
#endif
#endif // HEAPCOUNT_ENABLED

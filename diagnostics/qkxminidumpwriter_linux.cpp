// SPDX-License-Identifier: MIT
#include "diagnostics/qkxminidumpwriter.h"

#include "diagnostics/qkxthreadcapture.h"
#include "diagnostics/qkxthreadstacks.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

// Everything below runs inside a signal handler once the process has crashed: only
// system calls, no allocation, no locks, no library state. Structures are written byte
// by byte at fixed offsets (the format is little-endian, as are the hosts we build for).

namespace {

// Stream types of the minidump format, including the Linux ones of the established
// crash reporters.
constexpr uint32_t kThreadListStream = 3;
constexpr uint32_t kModuleListStream = 4;
constexpr uint32_t kMemoryListStream = 5;
constexpr uint32_t kExceptionStream = 6;
constexpr uint32_t kSystemInfoStream = 7;
constexpr uint32_t kLinuxCpuInfoStream = 0x47670003;
constexpr uint32_t kLinuxProcStatusStream = 0x47670004;
constexpr uint32_t kLinuxMapsStream = 0x47670009;
constexpr int kStreamCount = 8;

constexpr uint32_t kSignature = 0x504d444d; // "MDMP"
constexpr uint32_t kVersion = 0xa793;
constexpr uint32_t kElfBuildIdSignature = 0x4270454c; // "LEpB": CodeView record holding a GNU build-id
constexpr uint16_t kArchitectureAmd64 = 9;
constexpr uint32_t kPlatformLinux = 0x8201;

constexpr size_t kHeaderSize = 32;
constexpr size_t kDirectoryEntrySize = 12;
constexpr size_t kSystemInfoSize = 56;
constexpr size_t kContextSize = 1232; // the AMD64 CONTEXT record
constexpr size_t kThreadSize = 48;
constexpr size_t kMemoryDescriptorSize = 16;
constexpr size_t kExceptionStreamSize = 168;
constexpr size_t kModuleSize = 108;

// AMD64 context: control, integer, segment and floating-point registers.
constexpr uint32_t kContextFlags = 0x0010000f;

constexpr size_t kMapsCapacity = 512 * 1024;
constexpr size_t kMaxMappings = 4096;
constexpr size_t kScratchSize = 64 * 1024;
constexpr size_t kMaxBuildId = 64;
// Stack memory kept for each thread; a runaway recursion keeps its top frames.
constexpr uint64_t kMaxStack = 1024 * 1024;
// The crashing thread and every thread the capture may hold.
constexpr size_t kMaxThreads = 1025;
constexpr uint64_t kPage = 4096;

struct Mapping
{
    uint64_t start;
    uint64_t end;
    uint64_t offset;
    uint32_t pathOffset; // into Arena::maps
    uint32_t pathLength;
    bool readable;
};

// Where one thread's registers and stack landed in the file.
struct ThreadRecord
{
    uint32_t id;
    uint32_t contextRva;
    uint32_t stackRva;
    uint32_t stackSize;
    uint64_t stackBegin;
};

// The registers of a thread in the order and widths of the dump's context record.
struct Registers
{
    uint64_t general[17]; // rax rcx rdx rbx rsp rbp rsi rdi r8-r15 rip
    uint32_t flags;
    uint16_t cs, ds, es, fs, gs, ss;
    const void* fxsave; // the 512-byte floating-point image, or null
    uint32_t mxcsr;
};

// The writer's memory, mapped (and touched) when the handlers are installed.
struct Arena
{
    char maps[kMapsCapacity];
    size_t mapsLength;
    Mapping mappings[kMaxMappings];
    size_t mappingCount;
    unsigned char scratch[kScratchSize];
    unsigned char zeros[kPage];
    ThreadRecord threads[kMaxThreads];
};

Arena* g_arena = nullptr;
// A pipe through which process memory is read without faulting: write(2) reports an
// unreadable source as EFAULT instead of raising a signal.
int g_probe[2] = {-1, -1};
char g_osText[sizeof(utsname::sysname) * 4 + 4];
uint32_t g_osMajor = 0;
uint32_t g_osMinor = 0;
uint32_t g_osBuild = 0;
uint8_t g_cpuCount = 0;
uint32_t g_cpuVendor[3] = {0, 0, 0};
uint32_t g_cpuVersion = 0;
uint32_t g_cpuFeatures = 0;
uint32_t g_cpuAmdFeatures = 0;
uint16_t g_cpuLevel = 0;
uint16_t g_cpuRevision = 0;

void put16(unsigned char* p, uint16_t v)
{
    memcpy(p, &v, sizeof v);
}

void put32(unsigned char* p, uint32_t v)
{
    memcpy(p, &v, sizeof v);
}

void put64(unsigned char* p, uint64_t v)
{
    memcpy(p, &v, sizeof v);
}

// Process memory is handed to the kernel directly: the system call reports memory that
// cannot be read as EFAULT, and no library wrapper (a sanitizer's among them) inspects it.
ssize_t rawWrite(int fd, uint64_t address, size_t size)
{
    return static_cast<ssize_t>(syscall(SYS_write, fd, address, size));
}

ssize_t rawPwrite(int fd, uint64_t address, size_t size, uint64_t offset)
{
    return static_cast<ssize_t>(syscall(SYS_pwrite64, fd, address, size, offset));
}

// Reads up to one page of this process's memory; false when any of it is unreadable.
bool readMemory(void* out, uint64_t address, size_t size)
{
    if (size > kPage || g_probe[0] < 0)
        return false;
    ssize_t written;
    do {
        written = rawWrite(g_probe[1], address, size);
    } while (written < 0 && errno == EINTR);
    if (written <= 0)
        return false;
    size_t got = 0;
    while (got < static_cast<size_t>(written)) {
        const ssize_t r = read(g_probe[0], static_cast<char*>(out) + got, static_cast<size_t>(written) - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return got == size;
}

uint64_t parseHex(const char*& p, const char* end)
{
    uint64_t v = 0;
    for (; p < end; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            v = v * 16 + static_cast<uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + static_cast<uint64_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v = v * 16 + static_cast<uint64_t>(c - 'A' + 10);
        else
            break;
    }
    return v;
}

void skipField(const char*& p, const char* end)
{
    while (p < end && *p != ' ' && *p != '\n')
        ++p;
    while (p < end && *p == ' ')
        ++p;
}

// Reads /proc/self/maps into the arena and splits it into mappings.
void readMaps()
{
    Arena& a = *g_arena;
    a.mapsLength = 0;
    a.mappingCount = 0;
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    while (a.mapsLength < kMapsCapacity) {
        const ssize_t r = read(fd, a.maps + a.mapsLength, kMapsCapacity - a.mapsLength);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        a.mapsLength += static_cast<size_t>(r);
    }
    close(fd);

    const char* p = a.maps;
    const char* const end = a.maps + a.mapsLength;
    while (p < end && a.mappingCount < kMaxMappings) {
        const char* lineEnd = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!lineEnd)
            break; // a line cut off by the capacity
        Mapping& m = a.mappings[a.mappingCount];
        m.start = parseHex(p, lineEnd);
        if (p < lineEnd && *p == '-')
            ++p;
        m.end = parseHex(p, lineEnd);
        while (p < lineEnd && *p == ' ')
            ++p;
        m.readable = p < lineEnd && *p == 'r';
        skipField(p, lineEnd); // permissions
        m.offset = parseHex(p, lineEnd);
        while (p < lineEnd && *p == ' ')
            ++p;
        skipField(p, lineEnd); // device
        skipField(p, lineEnd); // inode, then the padding before the path
        m.pathOffset = static_cast<uint32_t>(p - a.maps);
        m.pathLength = static_cast<uint32_t>(lineEnd - p);
        ++a.mappingCount;
        p = lineEnd + 1;
    }
}

const char* pathOf(const Mapping& m)
{
    return g_arena->maps + m.pathOffset;
}

bool samePath(const Mapping& a, const Mapping& b)
{
    return a.pathLength == b.pathLength && memcmp(pathOf(a), pathOf(b), a.pathLength) == 0;
}

// The GNU build-id of the ELF image mapped at base, read from its program headers and
// notes in memory. Returns its length, 0 when there is none.
size_t readBuildId(uint64_t base, unsigned char* out)
{
    Elf64_Ehdr header;
    if (!readMemory(&header, base, sizeof header))
        return 0;
    if (memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
        || header.e_phentsize != sizeof(Elf64_Phdr))
        return 0;
    Elf64_Phdr phdrs[64];
    const size_t count = header.e_phnum < 64 ? header.e_phnum : 64;
    if (count == 0 || !readMemory(phdrs, base + header.e_phoff, count * sizeof(Elf64_Phdr)))
        return 0;

    // The mapping at base holds file offset 0; the load segment with the lowest offset
    // tells which virtual address that is.
    uint64_t lowestOffset = UINT64_MAX;
    uint64_t firstAddress = 0;
    for (size_t i = 0; i < count; ++i) {
        if (phdrs[i].p_type == PT_LOAD && phdrs[i].p_offset < lowestOffset) {
            lowestOffset = phdrs[i].p_offset;
            firstAddress = (phdrs[i].p_vaddr - phdrs[i].p_offset) & ~(kPage - 1);
        }
    }
    if (lowestOffset == UINT64_MAX)
        return 0;
    const uint64_t bias = base - firstAddress;

    unsigned char* notes = g_arena->scratch;
    for (size_t i = 0; i < count; ++i) {
        if (phdrs[i].p_type != PT_NOTE)
            continue;
        const size_t size = phdrs[i].p_memsz < kPage ? static_cast<size_t>(phdrs[i].p_memsz) : kPage;
        if (!readMemory(notes, bias + phdrs[i].p_vaddr, size))
            continue;
        const size_t align = phdrs[i].p_align == 8 ? 8 : 4;
        size_t pos = 0;
        while (pos + sizeof(Elf64_Nhdr) <= size) {
            Elf64_Nhdr note;
            memcpy(&note, notes + pos, sizeof note);
            const size_t nameAt = pos + sizeof note;
            const size_t descAt = nameAt + ((note.n_namesz + align - 1) & ~(align - 1));
            const size_t next = descAt + ((note.n_descsz + align - 1) & ~(align - 1));
            if (next > size || next <= pos)
                break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && memcmp(notes + nameAt, "GNU", 4) == 0
                && note.n_descsz > 0 && note.n_descsz <= kMaxBuildId) {
                memcpy(out, notes + descAt, note.n_descsz);
                return note.n_descsz;
            }
            pos = next;
        }
    }
    return 0;
}

bool isElfImage(const Mapping& m)
{
    if (!m.readable || m.offset != 0 || m.pathLength == 0 || pathOf(m)[0] != '/')
        return false;
    char magic[SELFMAG];
    return readMemory(magic, m.start, SELFMAG) && memcmp(magic, ELFMAG, SELFMAG) == 0;
}

// End of the image that starts at mapping i: its later mappings of the same file,
// across the anonymous gaps and .bss between them.
uint64_t imageEnd(size_t i)
{
    const Arena& a = *g_arena;
    uint64_t end = a.mappings[i].end;
    for (size_t j = i + 1; j < a.mappingCount; ++j) {
        const Mapping& m = a.mappings[j];
        if (m.pathLength == 0)
            continue;
        if (!samePath(m, a.mappings[i]) || m.offset == 0)
            break;
        end = m.end;
    }
    return end;
}

// Sequential writer over the dump file: RVAs are handed out first, bytes are written at
// explicit offsets, so a failed write leaves the structure of the rest intact.
class DumpFile
{
public:
    explicit DumpFile(int fd)
        : m_fd(fd)
    {
    }

    uint32_t reserve(size_t size)
    {
        m_position = (m_position + 7) & ~static_cast<uint64_t>(7);
        const uint32_t rva = static_cast<uint32_t>(m_position);
        m_position += size;
        return rva;
    }

    void writeAt(uint64_t rva, const void* data, size_t size)
    {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t w = pwrite(m_fd, p, size, static_cast<off_t>(rva));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return;
            p += w;
            rva += static_cast<uint64_t>(w);
            size -= static_cast<size_t>(w);
        }
    }

    uint32_t append(const void* data, size_t size)
    {
        const uint32_t rva = reserve(size);
        writeAt(rva, data, size);
        return rva;
    }

    // Copies process memory page by page; a page that cannot be read stays zero.
    uint32_t appendMemory(uint64_t address, size_t size)
    {
        const uint32_t rva = reserve(size);
        size_t done = 0;
        while (done < size) {
            const uint64_t at = address + done;
            size_t chunk = static_cast<size_t>(kPage - (at & (kPage - 1)));
            if (chunk > size - done)
                chunk = size - done;
            const ssize_t w = rawPwrite(m_fd, at, chunk, rva + done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                writeAt(rva + done, g_arena->zeros, chunk);
                done += chunk;
            } else {
                done += static_cast<size_t>(w);
            }
        }
        return rva;
    }

    // Copies a file of /proc; returns its size through size.
    uint32_t appendFile(const char* path, uint32_t* size)
    {
        *size = 0;
        const uint32_t rva = reserve(0);
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return rva;
        for (;;) {
            const ssize_t r = read(fd, g_arena->scratch, kScratchSize);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            writeAt(rva + *size, g_arena->scratch, static_cast<size_t>(r));
            *size += static_cast<uint32_t>(r);
        }
        close(fd);
        m_position = rva + *size;
        return rva;
    }

    // A length-prefixed UTF-16 string with its terminating zero, from UTF-8 bytes.
    uint32_t appendString(const char* text, size_t length)
    {
        unsigned char* out = g_arena->scratch;
        const size_t capacity = (kScratchSize - 8) / 2;
        size_t units = 0;
        size_t i = 0;
        while (i < length && units + 2 <= capacity) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            uint32_t code = c;
            size_t extra = 0;
            if (c >= 0xf0 && c < 0xf8) {
                code = c & 0x07;
                extra = 3;
            } else if (c >= 0xe0) {
                code = c & 0x0f;
                extra = 2;
            } else if (c >= 0xc0) {
                code = c & 0x1f;
                extra = 1;
            } else if (c >= 0x80) {
                code = 0xfffd;
            }
            ++i;
            for (size_t k = 0; k < extra; ++k, ++i) {
                if (i >= length || (static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) {
                    code = 0xfffd;
                    break;
                }
                code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3f);
            }
            if (code > 0xffff && code <= 0x10ffff) {
                code -= 0x10000;
                put16(out + 4 + units++ * 2, static_cast<uint16_t>(0xd800 + (code >> 10)));
                put16(out + 4 + units++ * 2, static_cast<uint16_t>(0xdc00 + (code & 0x3ff)));
            } else {
                put16(out + 4 + units++ * 2, static_cast<uint16_t>(code > 0xffff ? 0xfffd : code));
            }
        }
        put32(out, static_cast<uint32_t>(units * 2));
        put16(out + 4 + units * 2, 0);
        return append(out, 4 + units * 2 + 2);
    }

private:
    int m_fd;
    uint64_t m_position = 0;
};

void fillContext(unsigned char* c, const Registers& r)
{
    memset(c, 0, kContextSize);
    put32(c + 0x30, kContextFlags);
    put16(c + 0x38, r.cs);
    put16(c + 0x3a, r.ds);
    put16(c + 0x3c, r.es);
    put16(c + 0x3e, r.fs);
    put16(c + 0x40, r.gs);
    put16(c + 0x42, r.ss);
    put32(c + 0x44, r.flags);
    for (size_t i = 0; i < 17; ++i)
        put64(c + 0x78 + i * 8, r.general[i]);
    if (r.fxsave) {
        // The kernel's FXSAVE image is the context's floating-point area.
        memcpy(c + 0x100, r.fxsave, 512);
        put32(c + 0x34, r.mxcsr);
    }
}

// The crashing thread's registers, as the kernel saved them for the signal handler.
void registersFromSignal(const void* ucontext, Registers& r)
{
    memset(&r, 0, sizeof r);
#if defined(__x86_64__)
    const ucontext_t* uc = static_cast<const ucontext_t*>(ucontext);
    const greg_t* g = uc->uc_mcontext.gregs;
    const uint64_t segments = static_cast<uint64_t>(g[REG_CSGSFS]);
    r.cs = static_cast<uint16_t>(segments);
    r.gs = static_cast<uint16_t>(segments >> 16);
    r.fs = static_cast<uint16_t>(segments >> 32);
    r.ss = static_cast<uint16_t>(segments >> 48);
    r.flags = static_cast<uint32_t>(g[REG_EFL]);
    const int order[] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                         REG_R8, REG_R9, REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP};
    for (size_t i = 0; i < 17; ++i)
        r.general[i] = static_cast<uint64_t>(g[order[i]]);
    if (uc->uc_mcontext.fpregs) {
        r.fxsave = uc->uc_mcontext.fpregs;
        r.mxcsr = uc->uc_mcontext.fpregs->mxcsr;
    }
#else
    (void)ucontext;
#endif
}

// Another thread's registers, as its tracer read them.
void registersFromTrace(const QKxThreadCapture::Thread& t, Registers& r)
{
    memset(&r, 0, sizeof r);
#if defined(__x86_64__)
    const user_regs_struct& g = t.regs;
    const unsigned long long order[] = {g.rax, g.rcx, g.rdx, g.rbx, g.rsp, g.rbp, g.rsi, g.rdi, g.r8,
                                        g.r9,  g.r10, g.r11, g.r12, g.r13, g.r14, g.r15, g.rip};
    for (size_t i = 0; i < 17; ++i)
        r.general[i] = order[i];
    r.flags = static_cast<uint32_t>(g.eflags);
    r.cs = static_cast<uint16_t>(g.cs);
    r.ds = static_cast<uint16_t>(g.ds);
    r.es = static_cast<uint16_t>(g.es);
    r.fs = static_cast<uint16_t>(g.fs);
    r.gs = static_cast<uint16_t>(g.gs);
    r.ss = static_cast<uint16_t>(g.ss);
    if (t.haveFpregs) {
        r.fxsave = &t.fpregs;
        r.mxcsr = t.fpregs.mxcsr;
    }
#else
    (void)t;
#endif
}

} // namespace

bool QKxMinidumpWriter::Prepare()
{
    if (g_arena)
        return true;
    void* memory = mmap(nullptr, sizeof(Arena), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                        -1, 0);
    if (memory == MAP_FAILED)
        return false;
    if (pipe2(g_probe, O_CLOEXEC) != 0) {
        munmap(memory, sizeof(Arena));
        g_probe[0] = g_probe[1] = -1;
        return false;
    }
    g_arena = static_cast<Arena*>(memory);
    QKxThreadCapture::Prepare();

    utsname name;
    if (uname(&name) == 0) {
        // "3.10.0" style release: major, minor and patch level.
        const char* p = name.release;
        uint32_t* parts[] = {&g_osMajor, &g_osMinor, &g_osBuild};
        for (uint32_t* part : parts) {
            while (*p >= '0' && *p <= '9')
                *part = *part * 10 + static_cast<uint32_t>(*p++ - '0');
            if (*p != '.')
                break;
            ++p;
        }
        size_t n = 0;
        const char* fields[] = {name.sysname, name.release, name.version, name.machine};
        for (const char* field : fields) {
            for (; *field && n + 2 < sizeof g_osText; ++field)
                g_osText[n++] = *field;
            if (n + 2 < sizeof g_osText)
                g_osText[n++] = ' ';
        }
        g_osText[n > 0 ? n - 1 : 0] = '\0';
    }
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    g_cpuCount = static_cast<uint8_t>(cpus > 255 ? 255 : (cpus > 0 ? cpus : 1));
#if defined(__x86_64__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        g_cpuVendor[0] = ebx;
        g_cpuVendor[1] = edx;
        g_cpuVendor[2] = ecx;
    }
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        g_cpuVersion = eax;
        g_cpuFeatures = edx;
        uint32_t family = (eax >> 8) & 0xf;
        uint32_t model = (eax >> 4) & 0xf;
        if (family == 0xf)
            family += (eax >> 20) & 0xff;
        if (family >= 6)
            model += ((eax >> 16) & 0xf) << 4;
        g_cpuLevel = static_cast<uint16_t>(family);
        g_cpuRevision = static_cast<uint16_t>((model << 8) | (eax & 0xf));
    }
    if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx))
        g_cpuAmdFeatures = ebx;
#endif
    return true;
}

void QKxMinidumpWriter::Write(int fd, int signo, const siginfo_t* info, const void* ucontext, pid_t tid,
                              size_t held)
{
    if (!g_arena)
        return;
    Arena& a = *g_arena;
    memset(a.zeros, 0, sizeof a.zeros);

    DumpFile file(fd);
    file.reserve(kHeaderSize);
    const uint32_t directoryRva = file.reserve(kStreamCount * kDirectoryEntrySize);
    unsigned char directory[kStreamCount * kDirectoryEntrySize];
    int streams = 0;
    auto addStream = [&](uint32_t type, uint32_t size, uint32_t rva) {
        unsigned char* e = directory + streams++ * kDirectoryEntrySize;
        put32(e, type);
        put32(e + 4, size);
        put32(e + 8, rva);
    };

    // System information.
    const uint32_t osTextRva = file.appendString(g_osText, strlen(g_osText));
    unsigned char system[kSystemInfoSize] = {};
    put16(system, kArchitectureAmd64);
    put16(system + 2, g_cpuLevel);
    put16(system + 4, g_cpuRevision);
    system[6] = g_cpuCount;
    put32(system + 8, g_osMajor);
    put32(system + 12, g_osMinor);
    put32(system + 16, g_osBuild);
    put32(system + 20, kPlatformLinux);
    put32(system + 24, osTextRva);
    put32(system + 32, g_cpuVendor[0]);
    put32(system + 36, g_cpuVendor[1]);
    put32(system + 40, g_cpuVendor[2]);
    put32(system + 44, g_cpuVersion);
    put32(system + 48, g_cpuFeatures);
    put32(system + 52, g_cpuAmdFeatures);
    addStream(kSystemInfoStream, kSystemInfoSize, file.append(system, sizeof system));

    // Every thread: the crashing one first, then the others, stopped while their stacks
    // are copied (and until the process ends). A thread's memory is its own stack only,
    // as far as it is known; a stack pointer anywhere else saves registers alone.
    readMaps();
    const size_t threadCount = 1 + (held < kMaxThreads - 1 ? held : kMaxThreads - 1);
    size_t withStack = 0;
    for (size_t i = 0; i < threadCount; ++i) {
        Registers registers;
        ThreadRecord& record = a.threads[i];
        memset(&record, 0, sizeof record);
        if (i == 0) {
            registersFromSignal(ucontext, registers);
            record.id = static_cast<uint32_t>(tid);
        } else {
            registersFromTrace(QKxThreadCapture::At(i - 1), registers);
            record.id = static_cast<uint32_t>(QKxThreadCapture::At(i - 1).id);
        }
        fillContext(a.scratch, registers);
        record.contextRva = file.append(a.scratch, kContextSize);
        uint64_t begin = 0;
        uint64_t end = 0;
        if (QKxThreadStacks::Find(static_cast<pid_t>(record.id), registers.general[4], kMaxStack, &begin, &end)) {
            record.stackBegin = begin;
            record.stackSize = static_cast<uint32_t>(end - begin);
            record.stackRva = file.appendMemory(begin, static_cast<size_t>(end - begin));
            ++withStack;
        }
    }

    unsigned char* list = a.scratch;
    put32(list, static_cast<uint32_t>(threadCount));
    for (size_t i = 0; i < threadCount; ++i) {
        const ThreadRecord& record = a.threads[i];
        unsigned char* t = list + 4 + i * kThreadSize;
        memset(t, 0, kThreadSize);
        put32(t, record.id);
        put64(t + 24, record.stackBegin);
        put32(t + 32, record.stackSize);
        put32(t + 36, record.stackRva);
        put32(t + 40, kContextSize);
        put32(t + 44, record.contextRva);
    }
    const uint32_t threadListSize = static_cast<uint32_t>(4 + threadCount * kThreadSize);
    addStream(kThreadListStream, threadListSize, file.append(list, threadListSize));

    put32(list, static_cast<uint32_t>(withStack));
    size_t described = 0;
    for (size_t i = 0; i < threadCount; ++i) {
        const ThreadRecord& record = a.threads[i];
        if (record.stackSize == 0)
            continue;
        unsigned char* d = list + 4 + described++ * kMemoryDescriptorSize;
        put64(d, record.stackBegin);
        put32(d + 8, record.stackSize);
        put32(d + 12, record.stackRva);
    }
    const uint32_t memoryListSize = static_cast<uint32_t>(4 + withStack * kMemoryDescriptorSize);
    addStream(kMemoryListStream, memoryListSize, file.append(list, memoryListSize));

    // The exception: signal number as the code, si_code as the flags, the fault address.
    unsigned char exception[kExceptionStreamSize] = {};
    put32(exception, static_cast<uint32_t>(tid));
    put32(exception + 8, static_cast<uint32_t>(signo));
    put32(exception + 12, info ? static_cast<uint32_t>(info->si_code) : 0);
    put64(exception + 24, info ? reinterpret_cast<uint64_t>(info->si_addr) : 0);
    put32(exception + 160, kContextSize);
    put32(exception + 164, a.threads[0].contextRva);
    addStream(kExceptionStream, sizeof exception, file.append(exception, sizeof exception));

    // Modules: every mapped ELF file, its span, its path and its build-id.
    uint32_t moduleCount = 0;
    for (size_t i = 0; i < a.mappingCount; ++i)
        moduleCount += isElfImage(a.mappings[i]) ? 1 : 0;
    const uint32_t moduleListSize = static_cast<uint32_t>(4 + moduleCount * kModuleSize);
    const uint32_t moduleListRva = file.reserve(moduleListSize);
    unsigned char count[4];
    put32(count, moduleCount);
    file.writeAt(moduleListRva, count, sizeof count);
    uint32_t index = 0;
    for (size_t i = 0; i < a.mappingCount && index < moduleCount; ++i) {
        const Mapping& m = a.mappings[i];
        if (!isElfImage(m))
            continue;
        unsigned char record[4 + kMaxBuildId];
        const size_t idLength = readBuildId(m.start, record + 4);
        unsigned char module[kModuleSize] = {};
        put64(module, m.start);
        put32(module + 8, static_cast<uint32_t>(imageEnd(i) - m.start));
        put32(module + 20, file.appendString(pathOf(m), m.pathLength));
        if (idLength > 0) {
            put32(record, kElfBuildIdSignature);
            put32(module + 76, static_cast<uint32_t>(4 + idLength));
            put32(module + 80, file.append(record, 4 + idLength));
        }
        file.writeAt(moduleListRva + 4 + index * kModuleSize, module, sizeof module);
        ++index;
    }
    addStream(kModuleListStream, moduleListSize, moduleListRva);

    // The Linux streams, as the process saw them.
    addStream(kLinuxMapsStream, static_cast<uint32_t>(a.mapsLength), file.append(a.maps, a.mapsLength));
    const struct
    {
        uint32_t type;
        const char* path;
    } procFiles[] = {
        {kLinuxProcStatusStream, "/proc/self/status"},
        {kLinuxCpuInfoStream, "/proc/cpuinfo"},
    };
    for (const auto& proc : procFiles) {
        uint32_t size = 0;
        const uint32_t rva = file.appendFile(proc.path, &size);
        addStream(proc.type, size, rva);
    }

    file.writeAt(directoryRva, directory, static_cast<size_t>(streams) * kDirectoryEntrySize);

    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned char header[kHeaderSize] = {};
    put32(header, kSignature);
    put32(header + 4, kVersion);
    put32(header + 8, static_cast<uint32_t>(streams));
    put32(header + 12, directoryRva);
    put32(header + 20, static_cast<uint32_t>(now.tv_sec));
    file.writeAt(0, header, sizeof header);
}

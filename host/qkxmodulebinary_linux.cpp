// SPDX-License-Identifier: MIT
#include "host/qkxmodulebinary.h"

#include "behaviours/regularfile.h"

#include <QStringList>

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// A module file larger than this is no module.
constexpr qint64 kMaxModuleSize = qint64(1) << 30;

// The dynamic section as the dynamic loader reads it: through the program headers,
// with the string table DT_STRTAB names. Every count, offset and string offset is
// checked against the file, so that what dlopen trusts is known to be in bounds
// before it runs; *malformed says what is not. The names of DT_NEEDED go to *needed.
bool readDynamic(Elf* elf, qint64 fileSize, QStringList* needed, QString* malformed)
{
    const auto fail = [&](const QString& why) {
        *malformed = why;
        return false;
    };
    size_t count = 0;
    if (elf_getphdrnum(elf, &count) != 0)
        return fail(QStringLiteral("its program headers cannot be read"));
    QList<GElf_Phdr> loads;
    GElf_Phdr dynamic = {};
    bool hasDynamic = false;
    for (size_t i = 0; i < count; ++i) {
        GElf_Phdr header;
        if (!gelf_getphdr(elf, int(i), &header))
            return fail(QStringLiteral("its program headers reach beyond the end of the file"));
        if (header.p_type == PT_LOAD)
            loads.append(header);
        else if (header.p_type == PT_DYNAMIC && !hasDynamic) {
            dynamic = header;
            hasDynamic = true;
        }
    }
    if (!hasDynamic)
        return true; // nothing the loader would follow
    if (dynamic.p_offset > quint64(fileSize) || dynamic.p_filesz > quint64(fileSize) - dynamic.p_offset)
        return fail(QStringLiteral("its dynamic section reaches beyond the end of the file"));
    const size_t entrySize = gelf_fsize(elf, ELF_T_DYN, 1, EV_CURRENT);
    if (entrySize == 0)
        return fail(QStringLiteral("its dynamic section has no entry size"));
    Elf_Data* data = elf_getdata_rawchunk(elf, off_t(dynamic.p_offset), dynamic.p_filesz, ELF_T_DYN);
    if (!data)
        return fail(QStringLiteral("its dynamic section cannot be read"));
    const size_t entries = dynamic.p_filesz / entrySize;

    quint64 tableAddress = 0;
    quint64 tableSize = 0;
    bool hasTable = false;
    bool hasSize = false;
    QList<quint64> names; // string offsets of every entry that names something
    QList<quint64> neededNames;
    for (size_t i = 0; i < entries; ++i) {
        GElf_Dyn entry;
        if (!gelf_getdyn(data, int(i), &entry))
            return fail(QStringLiteral("its dynamic section cannot be read"));
        if (entry.d_tag == DT_NULL)
            break;
        switch (entry.d_tag) {
        case DT_STRTAB: tableAddress = entry.d_un.d_ptr; hasTable = true; break;
        case DT_STRSZ: tableSize = entry.d_un.d_val; hasSize = true; break;
        case DT_NEEDED: neededNames.append(entry.d_un.d_val); Q_FALLTHROUGH();
        case DT_SONAME:
        case DT_RPATH:
        case DT_RUNPATH:
        case DT_AUXILIARY:
        case DT_FILTER: names.append(entry.d_un.d_val); break;
        default: break;
        }
    }
    // The loader reads symbol names from the table too: it is checked whenever it is
    // there, and must be there when anything names a library.
    if (!hasTable && !hasSize && names.isEmpty())
        return true;
    if (!hasTable || !hasSize)
        return fail(QStringLiteral("its dynamic section has no complete string table"));
    // The table's address, found in the segment the loader maps it from.
    quint64 tableOffset = 0;
    bool mapped = false;
    for (const GElf_Phdr& load : loads) {
        if (tableAddress >= load.p_vaddr && tableAddress - load.p_vaddr < load.p_filesz) {
            const quint64 within = tableAddress - load.p_vaddr;
            if (tableSize > load.p_filesz - within)
                return fail(QStringLiteral("its string table reaches beyond its segment"));
            tableOffset = load.p_offset + within;
            mapped = true;
            break;
        }
    }
    if (!mapped)
        return fail(QStringLiteral("its string table lies outside the file's segments"));
    if (tableOffset > quint64(fileSize) || tableSize > quint64(fileSize) - tableOffset)
        return fail(QStringLiteral("its string table reaches beyond the end of the file"));
    Elf_Data* strings = elf_getdata_rawchunk(elf, off_t(tableOffset), tableSize, ELF_T_BYTE);
    if (!strings || !strings->d_buf)
        return fail(QStringLiteral("its string table cannot be read"));
    const char* table = static_cast<const char*>(strings->d_buf);
    for (quint64 offset : names) {
        if (offset >= tableSize || !std::memchr(table + offset, 0, size_t(tableSize - offset)))
            return fail(QStringLiteral("a name of its dynamic section lies outside the string table"));
    }
    for (quint64 offset : neededNames)
        needed->append(QString::fromLocal8Bit(table + offset));
    return true;
}

} // namespace

// Reads the DT_NEEDED entries of the file's dynamic section with libelf: the
// libraries the dynamic loader would bring in first, before any code of the module
// runs. The file is opened through the regular-file guard, so that a FIFO or a device
// in its place never blocks the start.
QList<int> QKxModuleBinary::Inspect(const QString& file, QString* error, QString* refusal)
{
    QList<int> majors;
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QList<int>();
    };
    if (error)
        error->clear();
    if (refusal)
        refusal->clear();
    if (elf_version(EV_CURRENT) == EV_NONE)
        return fail(QStringLiteral("libelf is too old"));

    QString problem;
    const int fd = OpenRegularFileDescriptor(file, kMaxModuleSize, &problem);
    if (fd < 0) {
        // A file that exists but is no regular file (or too large) must not reach
        // dlopen, which would block on a FIFO; a missing one simply does not load.
        if (refusal && problem != QLatin1String("does not exist"))
            *refusal = QStringLiteral("it %1").arg(problem);
        return fail(QStringLiteral("cannot open the file: it %1").arg(problem));
    }
    struct stat info = {};
    ::fstat(fd, &info);
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    if (!elf || elf_kind(elf) != ELF_K_ELF) {
        if (elf)
            elf_end(elf);
        ::close(fd);
        return fail(QStringLiteral("not an ELF file"));
    }

    QStringList needed;
    QString malformed;
    if (!readDynamic(elf, qint64(info.st_size), &needed, &malformed)) {
        elf_end(elf);
        ::close(fd);
        if (refusal)
            *refusal = malformed;
        return fail(malformed);
    }
    for (const QString& name : needed) {
        const int major = QtMajorOfLibraryName(name);
        if (major > 0 && !majors.contains(major))
            majors.append(major);
    }
    elf_end(elf);
    ::close(fd);
    std::sort(majors.begin(), majors.end());
    return majors;
}

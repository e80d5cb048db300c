// SPDX-License-Identifier: MIT
#include "host/qkxmodulebinary.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>

// Reads the DT_NEEDED entries of the file's dynamic section with libelf: the
// libraries the dynamic loader would bring in first, before any code of the module
// runs.
QList<int> QKxModuleBinary::QtMajors(const QString& file, QString* error)
{
    QList<int> majors;
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QList<int>();
    };
    if (error)
        error->clear();
    if (elf_version(EV_CURRENT) == EV_NONE)
        return fail(QStringLiteral("libelf is too old"));

    const int fd = ::open(file.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("cannot open the file"));
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    if (!elf || elf_kind(elf) != ELF_K_ELF) {
        if (elf)
            elf_end(elf);
        ::close(fd);
        return fail(QStringLiteral("not an ELF file"));
    }

    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        if (!gelf_getshdr(section, &header) || header.sh_type != SHT_DYNAMIC || header.sh_entsize == 0)
            continue;
        Elf_Data* data = elf_getdata(section, nullptr);
        if (!data)
            continue;
        const size_t count = header.sh_size / header.sh_entsize;
        for (size_t i = 0; i < count; ++i) {
            GElf_Dyn entry;
            if (!gelf_getdyn(data, int(i), &entry) || entry.d_tag != DT_NEEDED)
                continue;
            // The names live in the string table the dynamic section links to.
            const char* name = elf_strptr(elf, header.sh_link, entry.d_un.d_val);
            const int major = name ? QtMajorOfLibraryName(QString::fromLocal8Bit(name)) : 0;
            if (major > 0 && !majors.contains(major))
                majors.append(major);
        }
    }
    elf_end(elf);
    ::close(fd);
    std::sort(majors.begin(), majors.end());
    return majors;
}

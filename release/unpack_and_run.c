/* The packed presentation's loader: unpacks the executable stored in it (an xz stream) into a
   memory file and runs that in its own place. Arguments, environment, open files, signal state and
   the process itself are the ones it was started with, so only /proc/self/exe tells the two apart.
   Depends on: liblzma, the C library (memfd_create, fexecve), release/packed_executable.S. */
#define _GNU_SOURCE
#include <lzma.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MFD_EXEC
#define MFD_EXEC 0x10U
#endif

extern const uint8_t packedExecutable[];      /* the xz stream */
extern const uint32_t packedExecutableLength; /* its size in bytes */

/* Room for the unpacked file, far beyond the 64 KiB it may have; it costs no bytes in the file. */
static uint8_t unpacked[1 << 20];

static const char failure[] = "quietlanterns-packed: cannot unpack and run the presentation\n";

/* Called from _start with the initial stack (argc, argv..., 0, envp..., 0). The dynamic loader
   has set the C library up already; nothing here needs the C start-up files. */
__attribute__((noreturn, used)) void unpackAndRun(long* stack) {
    char** argv = (char**)(stack + 1);
    char** envp = argv + stack[0] + 1;
    uint64_t memoryLimit = UINT64_MAX;
    size_t inPosition = 0, outPosition = 0;
    if (lzma_stream_buffer_decode(&memoryLimit, 0, NULL, packedExecutable, &inPosition,
                                  packedExecutableLength, unpacked, &outPosition,
                                  sizeof unpacked) == LZMA_OK) {
        /* Close-on-exec, so the program holds no descriptor of its own image. MFD_EXEC keeps it
           executable where the kernel seals memory files against it by default; kernels before
           6.3 refuse the flag. */
        int file = memfd_create("quietlanterns", MFD_CLOEXEC | MFD_EXEC);
        if (file < 0) file = memfd_create("quietlanterns", MFD_CLOEXEC);
        if (file >= 0 && write(file, unpacked, outPosition) == (ssize_t)outPosition) {
            fexecve(file, argv, envp);
        }
    }
    (void)!write(2, failure, sizeof failure - 1);
    _exit(127);
}

__asm__(
    ".globl _start\n"
    "_start:\n"
    "    xor %ebp, %ebp\n"
    "    mov %rsp, %rdi\n"
    "    call unpackAndRun\n");

/* The compressed presentation inside the packed file, for release/unpack_and_run.c.
   QL_PACKED_FILE is the absolute path of the xz stream, a quoted string defined by the build
   (cmake/size_build.cmake). */

    .section .rodata.packedExecutable, "a", @progbits
    .globl packedExecutable
    .type packedExecutable, @object
packedExecutable:
    .incbin QL_PACKED_FILE
.LpackedExecutableEnd:
    .size packedExecutable, .LpackedExecutableEnd - packedExecutable

    .globl packedExecutableLength
    .type packedExecutableLength, @object
    .balign 4
packedExecutableLength:
    .long .LpackedExecutableEnd - packedExecutable
    .size packedExecutableLength, 4

/* No executable stack wanted. */
    .section .note.GNU-stack, "", @progbits

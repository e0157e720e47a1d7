/* The XM image in read-only data, for embedded_module.h. QL_MODULE_FILE is the absolute path
   of the module, a quoted string defined by the build (cmake/embedded_module.cmake). */

    .section .rodata.embeddedModule, "a", @progbits
    .globl embeddedModule
    .type embeddedModule, @object
    .balign 16
embeddedModule:
    .incbin QL_MODULE_FILE
.LembeddedModuleEnd:
    .size embeddedModule, .LembeddedModuleEnd - embeddedModule

    .globl embeddedModuleLength
    .type embeddedModuleLength, @object
    .balign 4
embeddedModuleLength:
    .long .LembeddedModuleEnd - embeddedModule
    .size embeddedModuleLength, 4

/* No executable stack wanted. */
    .section .note.GNU-stack, "", @progbits

/* The sections every image shares. The chip's file names FLASH and RAM and
 * the two stack sizes: the main stack (the reset task's, later the main
 * task's) at the top of RAM and the handler stack below it. */
ENTRY(Reset_Handler)

SECTIONS
{
    .isr_vector : { KEEP(*(.isr_vector)) } > FLASH

    .text :
    {
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    } > FLASH

    .ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) } > FLASH

    .data : ALIGN(4)
    {
        _sdata = .;
        *(.data .data.*)
        . = ALIGN(4);
        _edata = .;
    } > RAM AT > FLASH
    _sidata = LOADADDR(.data);

    .bss (NOLOAD) : ALIGN(4)
    {
        _sbss = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        _ebss = .;
    } > RAM

    .stacks (NOLOAD) : ALIGN(8)
    {
        __handler_stack_bottom = .;
        . += HANDLER_STACK_BYTES;
        __handler_stack_top = .;
        . += MAIN_STACK_BYTES;
        __main_stack_top = .;
    } > RAM

    /* Anything that allocates from a heap lands here, and a reference to a
     * discarded section fails the link. */
    /DISCARD/ : { *(.qv_no_heap) *(.ARM.attributes) *(.comment) }
}

ASSERT(__main_stack_top <= ORIGIN(RAM) + LENGTH(RAM), "the image does not fit the chip's RAM")

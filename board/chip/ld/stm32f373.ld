/* STM32F373: flash and RAM, and the stacks the start-up code needs. */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 256K
    RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 32K
}
HANDLER_STACK_BYTES = 1024;
MAIN_STACK_BYTES = 2048;
INCLUDE sections.ld

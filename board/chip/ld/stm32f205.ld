/* STM32F205: flash and RAM, and the stacks the start-up code needs. */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 512K
    RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 128K
}
HANDLER_STACK_BYTES = 2048;
MAIN_STACK_BYTES = 4096;
INCLUDE sections.ld

# The chip family of a chip build: CPU flags, memory sizes and the images
# that run on it. QV_CHIP_BOARD "qemu" is the STM32F205 as the emulator's
# netduino2 machine has it (no clock controller, GPIO or DMA).
set(QV_CHIP_FAMILY stm32f2 CACHE STRING "Chip family: stm32f2, stm32f373 or stm32f103")
set_property(CACHE QV_CHIP_FAMILY PROPERTY STRINGS stm32f2 stm32f373 stm32f103)
set(QV_CHIP_BOARD real CACHE STRING
    "Board the images run on: real, or qemu (the emulator's netduino2 for stm32f2, its Cortex-M4F netduinoplus2 for stm32f373)")
set_property(CACHE QV_CHIP_BOARD PROPERTY STRINGS real qemu)

# family: CPU flags (comma-separated), chip, flash KiB, RAM KiB, images
set(QV_CHIP_stm32f2 "-mcpu=cortex-m3" STM32F205 512 128 controller7k controller5x pod7k)
set(QV_CHIP_stm32f373 "-mcpu=cortex-m4,-mfpu=fpv4-sp-d16,-mfloat-abi=hard" STM32F373 256 32 backend)
set(QV_CHIP_stm32f103 "-mcpu=cortex-m3" STM32F103 64 20 pod5x)
if(NOT DEFINED QV_CHIP_${QV_CHIP_FAMILY})
  message(FATAL_ERROR "unknown QV_CHIP_FAMILY '${QV_CHIP_FAMILY}' (stm32f2, stm32f373, stm32f103)")
endif()
if(QV_CHIP_BOARD STREQUAL "qemu" AND QV_CHIP_FAMILY STREQUAL "stm32f103")
  message(FATAL_ERROR "the emulator has no STM32F103 board this build runs on")
endif()
set(entry ${QV_CHIP_${QV_CHIP_FAMILY}})
list(POP_FRONT entry cpu QV_CHIP_NAME QV_CHIP_FLASH_KIB QV_CHIP_RAM_KIB)
set(QV_CHIP_IMAGES ${entry})
string(REPLACE "," ";" QV_CHIP_CPU_FLAGS "${cpu}")

add_compile_options(${QV_CHIP_CPU_FLAGS} -mthumb -ffunction-sections -fdata-sections
                    -fno-threadsafe-statics -fno-use-cxa-atexit)
add_link_options(${QV_CHIP_CPU_FLAGS} -mthumb -Wl,--gc-sections)

// The stored data mirrors and the SPI task that reads and writes them.
//
// Every change is made in a RAM mirror and marked; the SPI task writes the
// marked pages once their hold-off has run out, so a burst of changes costs
// one write per page and the EEPROM's write endurance is spared.
#pragma once
#include "controller7k/variant/controller_ns.hpp"
#include "tasks/task_slot.hpp"
#include <cstdint>

#include "board/ctl.hpp"
#include "board/periph.hpp"
#include "c7k_stored_layout.hpp"
#include "port.hpp"
#include "tasks/task_kit.hpp"
#include "velk/stream_io.hpp"

namespace QV_CONTROLLER_NS {

class Ports;
class Channels;

class NvStore {
  public:
    // What this component reaches of the image.
    struct Context {
        TaskKit& kit;
        board::Ctl& ctl;
        board::Gpio& gpio;
        board::Spi& spi1;
        Ports& ports;
        Channels& chans;
        TaskSlot& slot;
    };
    explicit NvStore(const Context& c) : c_(c) {}

    // Bits of data_collected.
    static constexpr std::uint16_t kReadPage0 = 0x02;
    static constexpr std::uint16_t kNothingToRead = 0x04;
    static constexpr std::uint16_t kReadPage1 = 0x08;
    static constexpr std::uint16_t kReadPage2 = 0x10;
    static constexpr std::uint16_t kReadPage511 = 0x20;
    static constexpr std::uint16_t kInUse = TaskKit::kSettingsInUse; // what the tasks wait for

    // Hold-off times and the pass of the periodic loop, in milliseconds.
    static constexpr int kPassMs = 50;
    static constexpr int kUsrHoldoffMs = 2000;
    static constexpr int kSysHoldoffMs = 1000;
    static constexpr int kUsageHoldoffMs = 10000;
    static constexpr std::uint32_t kUsageIntervalMs =
        300000; // usage is written at least this often

    // SPI EEPROM commands.
    static constexpr std::uint8_t kCmdWriteEnable = 0x06;
    static constexpr std::uint8_t kCmdWrite = 0x02;
    static constexpr std::uint8_t kCmdRead = 0x03;

    // Start-up progress; 0x8000 once the stored settings are in use.
    std::uint16_t data_collected = 0;

    // RAM mirrors of the three stored records.
    SysData Sys_Data{};
    UsrData Usr_Data{};
    UsageData Usage_Data{};
    // Opens the factory commands and allows writing Sys_Data.
    std::uint8_t extended_commands_allowed = 0;

    // One bit per page (bit b of word w is page 32 w + b): pages to read, pages to write.
    static constexpr int kBlockWords = kEepromPages / 32;
    std::uint32_t spi_blocks_RX[kBlockWords]{};
    std::uint32_t spi_blocks_TX[kBlockWords]{};
    // The read under way and the next write; -1 for none.
    std::int16_t SPI_Rx_block = kNoPage;
    std::int16_t SPI_Tx_block = kNoPage;

    std::uint16_t Usr_write_holdoff_timer = 0;
    std::uint16_t Usage_write_holdoff_timer = 0;
    std::uint16_t Sys_write_holdoff_timer = 0;
    std::uint32_t SysUsage_write_holdoff_timer = 0;

    // ---- marking changes for writing
    // Marks for writing the pages that hold the bytes `first` to `last`
    // (both inclusive) of one of the mirrors.
    void set_spi_range_TX(const void* first, const void* last);
    void set_spi_blocks_TX(int page);
    // Everything: the SAVE command.
    void set_spi_blocks_TX_All();

    // ---- hold-off timers
    void set_Usage_holdoff_timer_ms(int ms);
    void run_Usage_holdoff_timer(); // starts the usage hold-off only when it is not running
    void set_Usr_holdoff_timer_ms(int ms);
    void run_Usr_holdoff_timer();
    void set_Sys_holdoff_timer_ms(int ms);
    void run_Sys_holdoff_timer();
    void run_SysUsage_holdoff_timer();

    // ---- defaults and the factory restore
    void init_NV_Sys_data();
    void init_NV_Usr_data();
    void init_NV_Usage_data();
    void erase_NV_Sys_data();
    void erase_NV_Usr_data();
    void erase_NV_Usage_data();
    // Validates what was read, repairs or initialises it and puts it in use.
    void copy_NV_to_use();

    // ---- the SPI task
    void Init_Data() {} // the records are read by the SPI task
    void start_SPI_task();
    static void SPI_task_code(void* self);
    void SPI_event_handler();
    // One pass of the periodic loop (after its pause).
    void periodic_pass();

    // Page helpers on the bit words.
    static bool page_bit(const std::uint32_t (&words)[kBlockWords], int page);
    static int lowest_page(const std::uint32_t (&words)[kBlockWords]);

  private:
    void run();
    void read_NV_Data(int page);
    void write_NV_Data(int page);
    void select_chip(bool active);
    void set_page_command(std::uint8_t command, int page);
    void spi_send(const std::uint8_t* tx, std::uint8_t* rx, std::size_t length);
    void await_spi_idle();
    void log_both(const char* syslog_text, const char* cdc_text);
    static void set_page_bit(std::uint32_t (&words)[kBlockWords], int page);
    static void clear_page_bit(std::uint32_t (&words)[kBlockWords], int page);

    Context c_;
    // Command and address bytes; the DMA reads them while they are clocked out.
    std::uint8_t spi_command_[4]{};
};

} // namespace QV_CONTROLLER_NS

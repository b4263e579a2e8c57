// The SPI task: reads the three stored records at start-up, validates them,
// and then writes the pages that changes have marked once their hold-off has
// run out.
#include "stored_data/nv_store.hpp"
#include "controller7k/variant/controller_ns.hpp"

#include <bit>
#include <cstring>

#include "channels/channels.hpp"
#include "ports/ports.hpp"
#include "tasks/task_kit.hpp"
#include "variant.hpp"

namespace QV_CONTROLLER_NS {

namespace {

// The data_collected bit that records the start of the read of a page.
constexpr std::uint16_t read_started_bit(int page) {
    switch (page) {
    case kUsagePage: return NvStore::kReadPage0;
    case kSparePage: return NvStore::kReadPage1;
    case kUsrFirstPage: return NvStore::kReadPage2;
    case kSysPage: return NvStore::kReadPage511;
    default: return 0;
    }
}

constexpr std::uint16_t kAllRead =
    NvStore::kReadPage0 | NvStore::kNothingToRead | NvStore::kReadPage1 | NvStore::kReadPage511;
constexpr std::uint16_t kValidated = 0x2C;

// A hold-off counts down by one pass; the result may go below zero.
constexpr int less_one_pass(int timer) { return timer - NvStore::kPassMs; }

constexpr std::uint16_t clamp_u16(int ms) {
    return ms <= 0 ? 0 : ms > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(ms);
}

} // namespace

// ------------------------------------------------------------ page bits

bool NvStore::page_bit(const std::uint32_t (&words)[kBlockWords], int page) {
    if (page < 0 || page >= static_cast<int>(kEepromPages)) return false;
    return (words[page / 32] >> (page % 32) & 1u) != 0;
}

void NvStore::set_page_bit(std::uint32_t (&words)[kBlockWords], int page) {
    if (page < 0 || page >= static_cast<int>(kEepromPages)) return;
    words[page / 32] |= 1u << (page % 32);
}

void NvStore::clear_page_bit(std::uint32_t (&words)[kBlockWords], int page) {
    if (page < 0 || page >= static_cast<int>(kEepromPages)) return;
    words[page / 32] &= ~(1u << (page % 32));
}

int NvStore::lowest_page(const std::uint32_t (&words)[kBlockWords]) {
    for (int w = 0; w < kBlockWords; ++w)
        if (words[w] != 0) return w * 32 + std::countr_zero(words[w]);
    return kNoPage;
}

// ------------------------------------------------------- marking changes

void NvStore::set_spi_range_TX(const void* first, const void* last) {
    PageSpan pages = pages_touched(Usr_Data, first, last);
    if (pages.empty()) pages = pages_touched(Usage_Data, first, last);
    if (pages.empty()) pages = pages_touched(Sys_Data, first, last);
    for (int page = pages.first; page <= pages.last; ++page) set_spi_blocks_TX(page);
}

void NvStore::set_spi_blocks_TX(int page) {
    if (page == kSparePage) return;
    if (page == kSysPage) {
        run_Sys_holdoff_timer();
        return;
    }
    // The usage page keeps its own timing; a change to it still counts as
    // activity that holds the user pages back.
    if (page != kUsagePage) set_page_bit(spi_blocks_TX, page);
    run_Usr_holdoff_timer();
}

void NvStore::set_spi_blocks_TX_All() {
    set_page_bit(spi_blocks_TX, kUsagePage);
    set_page_bit(spi_blocks_TX, kSparePage);
    set_page_bit(spi_blocks_TX, kSysPage);
    const auto* u = reinterpret_cast<const std::uint8_t*>(&Usr_Data);
    set_spi_range_TX(u, u + sizeof Usr_Data - 1);
}

// --------------------------------------------------------- hold-off timers

void NvStore::set_Usage_holdoff_timer_ms(int ms) { Usage_write_holdoff_timer = clamp_u16(ms); }

void NvStore::run_Usage_holdoff_timer() {
    if (Usage_write_holdoff_timer == 0) Usage_write_holdoff_timer = kUsageHoldoffMs;
}

void NvStore::set_Usr_holdoff_timer_ms(int ms) {
    if (ms > 0) Usr_write_holdoff_timer = clamp_u16(ms);
}

void NvStore::run_Usr_holdoff_timer() { Usr_write_holdoff_timer = kUsrHoldoffMs; }

void NvStore::set_Sys_holdoff_timer_ms(int ms) { Sys_write_holdoff_timer = clamp_u16(ms); }

void NvStore::run_Sys_holdoff_timer() {
    // A locked unit keeps its factory record as it was stored.
    if (extended_commands_allowed != 0) Sys_write_holdoff_timer = kSysHoldoffMs;
}

void NvStore::run_SysUsage_holdoff_timer() { Usage_write_holdoff_timer = 100; }

// ------------------------------------------------------------- defaults

void NvStore::log_both(const char* syslog_text, const char* cdc_text) {
    c_.kit.syslog(syslog_text);
    velk::stream_tx_puts(&c_.ports.cdc1_io, cdc_text);
}

void NvStore::init_NV_Sys_data() {
    log_both("Initialise System Data\n", "Initlialise System Data\n");
    set_Sys_holdoff_timer_ms(500);
    // A record that is already valid is written back unchanged.
    if (Sys_Data.valid != kRecordValid) Sys_Data = default_Sys_Data();
    set_spi_blocks_TX(kSysPage);
    set_Sys_holdoff_timer_ms(100);
    Sys_Data.valid = kRecordValid;
}

void NvStore::init_NV_Usr_data() {
    log_both("Initialise User Data\n", "Initlialise User Data\n");
    set_Usr_holdoff_timer_ms(500);
    if (Usr_Data.valid != kRecordValid) {
        Usr_Data = default_Usr_Data();
        const auto* u = reinterpret_cast<const std::uint8_t*>(&Usr_Data);
        set_spi_range_TX(u, u + sizeof Usr_Data - 1);
    }
}

void NvStore::init_NV_Usage_data() {
    log_both("Initialise Usage Data\n", "Initlialise Usage Data\n");
    set_Usage_holdoff_timer_ms(500);
    if (Usage_Data.valid != kRecordValid) {
        Usage_Data = UsageData{};
        Usage_Data.end_marker = kUsageEndMarker;
        set_Usage_holdoff_timer_ms(100);
    }
    Usage_Data.valid = kRecordValid;
}

void NvStore::erase_NV_Sys_data() {
    log_both("Erase System Data\n", "Erase System Data\n");
    std::memset(&Sys_Data, 0xFF, sizeof Sys_Data);
    set_spi_blocks_TX(kSysPage);
}

void NvStore::erase_NV_Usr_data() {
    log_both("Erase User Data\n", "Erase Usr Data\n");
    std::memset(&Usr_Data, 0xFF, sizeof Usr_Data);
    const auto* u = reinterpret_cast<const std::uint8_t*>(&Usr_Data);
    set_spi_range_TX(u, u + sizeof Usr_Data - 1);
}

void NvStore::erase_NV_Usage_data() {
    log_both("Erase Usage Data\n", "Erase Usage Data\n");
    std::memset(&Usage_Data, 0xFF, sizeof Usage_Data);
    set_spi_blocks_TX(kUsagePage);
}

void NvStore::copy_NV_to_use() {
    c_.kit.syslog("Copy NV data to userspace\n");
    if (Sys_Data.valid != kRecordValid) init_NV_Sys_data();

    extended_commands_allowed = Sys_Data.unlocked;
    if (extended_commands_allowed == kUnlockedBlank) {
        // A blank or erased record opens the unit until it is locked.
        Sys_Data.unlocked = 1;
        set_spi_blocks_TX(kSysPage);
        set_Sys_holdoff_timer_ms(100);
    }

    if (Usage_Data.valid != kRecordValid) init_NV_Usage_data();
    if (Usr_Data.valid != kRecordValid) init_NV_Usr_data();

    // Each port takes exactly one report form.
    if ((Usr_Data.cx_ports ^ Usr_Data.css_ports) != kPortFormsComplement) {
        Usr_Data.cx_ports = kDefaultCxPorts;
        Usr_Data.css_ports = kDefaultCssPorts;
        set_spi_range_TX(&Usr_Data.cx_ports,
                         reinterpret_cast<const std::uint8_t*>(&Usr_Data.css_ports) + 1);
    }
    // Option 0 set means the options word is not one the firmware wrote.
    if ((Usr_Data.options & 1u) != 0) {
        Usr_Data.options = 0;
        set_spi_range_TX(&Usr_Data.options,
                         reinterpret_cast<const std::uint8_t*>(&Usr_Data.options) + 3);
    }

    data_collected |= kValidated;
    if (Sys_Data.model != 'T') init_NV_Sys_data();

    for (std::size_t k = 0; k < kLedChannels; ++k) {
        const std::uint8_t r = Usr_Data.led_of_chan[k];
        if (r >= kLedRecords) continue;
        // Truncated toward zero; what no byte can hold saturates, so a
        // stored level that is not a level still counts as lit or unlit.
        const float level = Usr_Data.led[r].level;
        std::uint8_t whole = 0;
        if (level >= 255.0f)
            whole = 255;
        else if (level >= 1.0f)
            whole = static_cast<std::uint8_t>(level);
        c_.chans.Channel_data[k].usage_level = whole;
    }
    data_collected |= kInUse;
}

// -------------------------------------------------------- SPI transfers

void NvStore::select_chip(bool active) { c_.gpio.write(pins::EepromSelect, !active); }

// The DMA reads its source while the bytes are clocked out, so a transfer
// must be over before the next one starts or the buffer is reused.
void NvStore::await_spi_idle() {
    while (c_.spi1.dma_busy()) c_.ctl.ctl_timeout_wait(c_.ctl.ctl_get_current_time() + 1);
}

void NvStore::spi_send(const std::uint8_t* tx, std::uint8_t* rx, std::size_t length) {
    await_spi_idle();
    c_.spi1.enable(true);
    c_.spi1.dma_transfer(tx, rx, length);
}

void NvStore::read_NV_Data(int page) {
    std::uint8_t* into = nullptr;
    std::size_t size = 0;
    if (page == kUsagePage) {
        into = record_bytes(Usage_Data).data();
        size = sizeof Usage_Data;
    } else if (page == kUsrFirstPage) {
        into = record_bytes(Usr_Data).data();
        size = sizeof Usr_Data; // one read runs on across all the user pages
    } else if (page == kSysPage) {
        into = record_bytes(Sys_Data).data();
        size = sizeof Sys_Data;
    }
    set_page_command(kCmdRead, page);
    select_chip(true);
    spi_send(spi_command_, nullptr, sizeof spi_command_);
    c_.kit.Pause_ms(1);
    // The chip select rises at the next pass of the event handler.
    if (into != nullptr) spi_send(nullptr, into, size);
}

// A read or write command with its address: page high, page low, offset 0.
void NvStore::set_page_command(std::uint8_t command, int page) {
    const std::uint32_t address = page_address(static_cast<std::int16_t>(page));
    spi_command_[0] = command;
    spi_command_[1] = static_cast<std::uint8_t>(address >> 16);
    spi_command_[2] = static_cast<std::uint8_t>(address >> 8);
    spi_command_[3] = static_cast<std::uint8_t>(address);
}

void NvStore::write_NV_Data(int page) {
    const std::uint8_t* from = nullptr;
    std::size_t size = 0;
    if (page == kUsagePage) {
        from = record_bytes(Usage_Data).data();
        size = sizeof Usage_Data;
    } else if (page >= kUsrFirstPage && page <= kUsrLastPage) {
        const ByteSpan part = usr_page_bytes(static_cast<std::int16_t>(page));
        from = record_bytes(Usr_Data).data() + part.offset;
        size = part.length;
    } else if (page == kSysPage && extended_commands_allowed != 0) {
        from = record_bytes(Sys_Data).data();
        size = sizeof Sys_Data;
    }

    spi_command_[0] = kCmdWriteEnable;
    select_chip(true);
    spi_send(spi_command_, nullptr, 1);
    c_.kit.Pause_ms(1);
    await_spi_idle();
    select_chip(false);

    set_page_command(kCmdWrite, page);
    select_chip(true);
    spi_send(spi_command_, nullptr, sizeof spi_command_);
    c_.kit.Pause_ms(1);
    if (from != nullptr) spi_send(from, nullptr, size);
    clear_page_bit(spi_blocks_TX, page);
    c_.kit.Pause_ms(10);
    // The chip starts its write cycle when chip select rises, so every byte
    // must be in before.
    await_spi_idle();
    select_chip(false);
    c_.kit.Pause_ms(10);
}

void NvStore::SPI_event_handler() {
    if (c_.spi1.dma_busy()) return;
    c_.spi1.enable(false);
    select_chip(false);
    SPI_Rx_block = static_cast<std::int16_t>(lowest_page(spi_blocks_RX));
    if (SPI_Rx_block != kNoPage) {
        clear_page_bit(spi_blocks_RX, SPI_Rx_block);
        read_NV_Data(SPI_Rx_block);
        data_collected |= read_started_bit(SPI_Rx_block);
        return;
    }
    data_collected |= kNothingToRead;
    if (SPI_Tx_block != kNoPage) {
        write_NV_Data(SPI_Tx_block);
        SPI_Tx_block = kNoPage;
    }
}

// ---------------------------------------------------------- the SPI task

void NvStore::start_SPI_task() {
    c_.kit.start_task(c_.slot, 240, &NvStore::SPI_task_code, this, "SPI_task", "Start SPI task\n");
}

void NvStore::SPI_task_code(void* self) { static_cast<NvStore*>(self)->run(); }

void NvStore::run() {
    run_SysUsage_holdoff_timer();
    c_.spi1.enable(false);
    select_chip(false);
    for (int page : {kUsagePage, kSparePage, kUsrFirstPage, kSysPage})
        set_page_bit(spi_blocks_RX, page);

    for (;;) {
        SPI_event_handler();
        if ((data_collected & kAllRead) == kAllRead) break;
        c_.kit.Pause_ms(kPassMs);
    }
    copy_NV_to_use();

    for (;;) {
        c_.kit.Pause_ms(kPassMs);
        periodic_pass();
    }
}

void NvStore::periodic_pass() {
    // Reads go first; a write is made only when no read is pending.
    SPI_event_handler();

    // User pages: 2 s after the last change, one page per pass.
    if (Usr_write_holdoff_timer != 0) {
        Usr_write_holdoff_timer = clamp_u16(less_one_pass(Usr_write_holdoff_timer));
    } else {
        SPI_Tx_block = static_cast<std::int16_t>(lowest_page(spi_blocks_TX));
    }

    // Usage page: soon after the first count, and every five minutes anyway.
    if (Usage_write_holdoff_timer != 0) {
        const int left = less_one_pass(Usage_write_holdoff_timer);
        if (left <= 0) {
            Usage_write_holdoff_timer = 0;
            SysUsage_write_holdoff_timer = kUsageIntervalMs;
            SPI_Tx_block = kUsagePage;
        } else {
            Usage_write_holdoff_timer = static_cast<std::uint16_t>(left);
        }
    } else {
        const std::int64_t left = static_cast<std::int64_t>(SysUsage_write_holdoff_timer) - kPassMs;
        if (left <= 0) {
            SysUsage_write_holdoff_timer = kUsageIntervalMs;
            Usage_write_holdoff_timer = 1; // written on the next pass
        } else {
            SysUsage_write_holdoff_timer = static_cast<std::uint32_t>(left);
        }
    }

    // System page, last: it wins this pass's write over the others, which
    // keep their marks (user pages) or wait for their next turn (usage).
    if (extended_commands_allowed != 0 && Sys_write_holdoff_timer != 0) {
        const int left = less_one_pass(Sys_write_holdoff_timer);
        if (left <= 0) {
            Sys_write_holdoff_timer = 0;
            SPI_Tx_block = kSysPage;
        } else {
            Sys_write_holdoff_timer = static_cast<std::uint16_t>(left);
        }
    }
}

} // namespace QV_CONTROLLER_NS

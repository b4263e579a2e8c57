/*
 * Keeps the stored settings as a RAM image and writes changed blocks back to the EEPROM from one
 * task. Code that changes a byte calls `schedule`, which marks the block in `spi_blocks_TX` and
 * loads the hold-off timer of its group. The task reads the image, lets `LedDrive` put it in use
 * and announces that, then loops every 10 ms, sending wiper requests, counting the timers down and
 * writing at most one block whose wait is over. Doing both kinds of transfer in one loop keeps
 * them from overlapping on SPI3.
 */
#include "nv_image.hpp"

#include <cstring>
#include <initializer_list>

#include "board5x.hpp"
#include "led_drive.hpp"
#include "tasks/task_kit.hpp"
#include "variant.hpp"

namespace controller5x {

namespace {
constexpr std::uint8_t kSysDefaults[32] = {
    // A: current 2.8 A, per-channel byte, label "365  "
    28, 3, '3', '6', '5', ' ', ' ', 0,
    // B: 4.0 A, "470  "
    40, 3, '4', '7', '0', ' ', ' ', 0,
    // C: 4.0 A, "530  " in its seven bytes
    40, 3, '5', '3', '0', ' ', ' ', 0, 0,
    // the fourth label
    3, '-', '-', '-', '-', ' ', 0};
// The defaults are copied over bytes 64 to 95 of the image; the 8 + 8 + 9 + 7 bytes must fill that
// range exactly.
static_assert(sizeof kSysDefaults == 96 - 64);
// Bit 0 is the reset request, so it must be clear here or every start would reset the options
// again.
constexpr std::uint8_t kOptionDefaults = 0x0E; // bit 0 clear, bits 1 to 3 set
} // namespace

// Counters are stored low byte first, so the loop starts at the highest: bytes 0x10, 0x27, 0, 0
// give 10000. `set_usage` is the inverse and does not schedule a write.
std::uint32_t NvImage::usage(int k) const {
    std::uint32_t v = 0;
    for (int b = 3; b >= 0; --b) v = (v << 8) | NV_Data[nv::kUsage + 4 * k + b];
    return v;
}

void NvImage::set_usage(int k, std::uint32_t value) {
    for (int b = 0; b < 4; ++b)
        NV_Data[nv::kUsage + 4 * k + b] = static_cast<std::uint8_t>(value >> (8 * b));
}

// The usage block is tested first because it has a timer of its own, whatever its number.
Holdoff NvImage::holdoff_of(int block) {
    if (block == nv::kBlockUsage) return Holdoff::usage;
    return block >= nv::kBlockChannelsAB ? Holdoff::system : Holdoff::user;
}

// The timer belongs to the group, not the block: scheduling one user block also restarts the wait
// of the other marked user blocks. Block numbers out of range are ignored.
void NvImage::schedule(int block, std::uint16_t ms) {
    if (block < 0 || block >= nv::kBlocks) return;
    spi_blocks_TX = static_cast<std::uint8_t>(spi_blocks_TX | (1u << block));
    switch (holdoff_of(block)) {
    case Holdoff::user: usr_holdoff = ms; break;
    case Holdoff::usage: usage_holdoff = ms; break;
    case Holdoff::system: sys_holdoff = ms; break;
    }
}

void NvImage::schedule(int block) {
    switch (holdoff_of(block)) {
    case Holdoff::user: schedule(block, kUserHoldoffMs); break;
    case Holdoff::usage:
        // A running usage hold-off is not restarted: counting never delays the write.
        if (usage_holdoff == 0 || (spi_blocks_TX & (1u << block)) == 0)
            schedule(block, kUsageHoldoffMs);
        break;
    case Holdoff::system: schedule(block, 100); break;
    }
}

bool NvImage::needs_init() const {
    return NV_Data[nv::kSysVersion] != nv::kSysVersionValue ||
           NV_Data[nv::kUsrVersion] != nv::kUsrVersionValue || (NV_Data[nv::kOptions] & 1u) != 0;
}

void NvImage::set_defaults_system() {
    // Wipes the whole image, user data and options included, so the user version becomes 0xFF and
    // the option reset bit is set. `init_NV_data` acts on both afterwards.
    std::memset(NV_Data, 0xFF, sizeof NV_Data);
    std::memcpy(NV_Data + 64, kSysDefaults, sizeof kSysDefaults);
    std::memset(NV_Data + nv::kSerial, ' ', nv::kSerialLength - 1);
    NV_Data[nv::kSerial + nv::kSerialLength - 1] = 0;
    NV_Data[nv::kModel] = 'C';
    for (int b : {0, 3, 4, 5, 6, 7})
        spi_blocks_TX = static_cast<std::uint8_t>(spi_blocks_TX | 1u << b);
}

void NvImage::set_defaults_user() {
    NV_Data[nv::kBacklight] = 5;
    NV_Data[nv::kContrast] = 40;
    NV_Data[nv::kSelected] = 0;
    for (int k = 0; k < 3; ++k) NV_Data[nv::kIntensity + k] = 10;
    NV_Data[nv::kCxPorts] = 15;
    NV_Data[nv::kCssPorts] = 0;
    for (int k = 0; k < 4; ++k) set_usage(k, 0);
    for (int b : {0, 1, 3}) spi_blocks_TX = static_cast<std::uint8_t>(spi_blocks_TX | 1u << b);
}

void NvImage::init_NV_data() {
    // Runs before the user version is read, because it may overwrite it. An erased 0xFF counts as
    // newer than known and is replaced; an older system version keeps its data and just gets the
    // new number.
    if (NV_Data[nv::kSysVersion] > nv::kSysVersionValue) set_defaults_system();
    const std::uint8_t uv = NV_Data[nv::kUsrVersion];
    // Version 0 or one above the current resets the user data. Versions in between are converted
    // below.
    if (uv < 1 || uv > nv::kUsrVersionValue) set_defaults_user();
    if (uv != nv::kUsrVersionValue) {
        // Older images have their counters divided by 100, so 12345 becomes 123; freshly reset
        // counters stay zero.
        for (int k = 0; k < 4; ++k) set_usage(k, usage(k) / 100);
        NV_Data[nv::kCxPorts] = 15;
        NV_Data[nv::kCssPorts] = 0;
        for (int b : {0, 1, 3}) spi_blocks_TX = static_cast<std::uint8_t>(spi_blocks_TX | 1u << b);
    }
    if (NV_Data[nv::kOptions] & 1u) {
        NV_Data[nv::kOptions] = kOptionDefaults;
        NV_Data[nv::kOptions + 1] = NV_Data[nv::kOptions + 2] = NV_Data[nv::kOptions + 3] = 0;
        spi_blocks_TX = static_cast<std::uint8_t>(spi_blocks_TX | 1u << nv::kBlockOptions);
    }
    // Marked blocks become due after ten passes of the task.
    usr_holdoff = usage_holdoff = sys_holdoff = 100;
    // Set last, since the tests above depend on the old numbers.
    NV_Data[nv::kSysVersion] = nv::kSysVersionValue;
    NV_Data[nv::kUsrVersion] = nv::kUsrVersionValue;
}

// A model letter other than C, W or B is replaced by C and scheduled, so the repair survives a
// restart.
void NvImage::repair_model() {
    const std::uint8_t m = NV_Data[nv::kModel];
    if (m == 'C' || m == 'W' || m == 'B') return;
    NV_Data[nv::kModel] = 'C';
    schedule(nv::kBlockMade, 100);
}

// ------------------------------------------------------------ SPI task

void NvImage::start_SPI_task() {
    c_.kit.start_task(c_.slot, 30, &NvImage::SPI_task_code, this, "SPI task", "Start SPI task\n");
}

void NvImage::SPI_task_code(void* self) { static_cast<NvImage*>(self)->run(); }

// Returns only when the DMA is idle, so callers may pass local buffers. The pause lets other tasks
// run meanwhile.
void NvImage::transfer(const std::uint8_t* tx, std::uint8_t* rx, std::size_t n) {
    c_.spi3.dma_transfer(tx, rx, n);
    while (c_.spi3.dma_busy()) c_.kit.Pause_ms(kOneTick);
}

void NvImage::read_image() {
    board::Gpio& g = c_.gpio;
    const std::uint8_t command[2] = {nv::kRead, 0};
    // Select stays low across both transfers, so the read from address 0 runs on through the whole
    // image.
    g.write(pins::EepromSelect, false);
    transfer(command, nullptr, sizeof command);
    transfer(nullptr, NV_Data, sizeof NV_Data);
    g.write(pins::EepromSelect, true);
}

void NvImage::write_block(int block) {
    board::Gpio& g = c_.gpio;
    const std::uint8_t enable = nv::kWriteEnable;
    // The write enable needs a select cycle of its own: the EEPROM accepts it when select rises,
    // before the write command begins.
    g.write(pins::EepromSelect, false);
    transfer(&enable, nullptr, 1);
    g.write(pins::EepromSelect, true);
    std::uint8_t frame[2 + nv::kBlockSize];
    frame[0] = nv::kWrite;
    frame[1] = static_cast<std::uint8_t>(block * nv::kBlockSize);
    // Sending a copy keeps changes made to the image during the transfer out of this frame.
    std::memcpy(frame + 2, NV_Data + block * nv::kBlockSize, nv::kBlockSize);
    g.write(pins::EepromSelect, false);
    transfer(frame, nullptr, sizeof frame);
    g.write(pins::EepromSelect, true);
}

// Stops at zero instead of wrapping, so a finished wait stays finished.
void NvImage::count_down(std::uint16_t& timer) {
    timer = timer > kPassMs ? static_cast<std::uint16_t>(timer - kPassMs) : 0;
}

bool NvImage::holdoff_done(int block) const {
    switch (holdoff_of(block)) {
    case Holdoff::user: return usr_holdoff == 0;
    case Holdoff::usage: return usage_holdoff == 0;
    case Holdoff::system: return sys_holdoff == 0;
    }
    return false;
}

void NvImage::write_ready_block() {
    for (int b = 0; b < nv::kBlocks; ++b) {
        if ((spi_blocks_TX & (1u << b)) == 0 || !holdoff_done(b)) continue;
        // The bit goes before the copy: a change made while the block is on
        // the bus marks it again.
        spi_blocks_TX = static_cast<std::uint8_t>(spi_blocks_TX & ~(1u << b));
        write_block(b);
        // One block per pass leaves the EEPROM time to store it before the next command.
        return;
    }
    // Reached when no marked block is due. Until then the action bit stays set and the following
    // passes carry on with the remaining blocks.
    spi_actions = static_cast<std::uint8_t>(spi_actions & ~kWriteBlocks);
}

void NvImage::run() {
    c_.spi3.enable(true);
    // The order matters: the drive copies from the image, so it must be read first, and the flag
    // may be raised only once the settings are in use.
    read_image();
    c_.drive.copy_NV_to_use();
    data_collected = static_cast<std::uint16_t>(data_collected | TaskKit::kSettingsInUse);
    // Passes keep a fixed 10 ms grid, whatever a pass spent on the bus.
    board::CTL_TIME_t next = c_.ctl.ctl_get_current_time();
    for (;;) {
        c_.drive.write_requested_wipers();
        count_down(usr_holdoff);
        count_down(usage_holdoff);
        count_down(sys_holdoff);
        for (int b = 0; b < nv::kBlocks; ++b)
            if ((spi_blocks_TX & (1u << b)) && holdoff_done(b))
                spi_actions = static_cast<std::uint8_t>(spi_actions | kWriteBlocks);
        if (spi_actions & kWriteBlocks) write_ready_block();
        // Advancing from the previous deadline, not the current time, is what keeps the grid.
        next += kPassMs;
        c_.ctl.ctl_timeout_wait(next);
    }
}

} // namespace controller5x

// The stored data of controller5x: one 128-byte image `NV_Data`, read from
// the SPI EEPROM at start and written back in eight blocks of 16 bytes
// (block k at address 16 k). Each change marks its block in `spi_blocks_TX`
// and restarts the hold-off of its kind; once a hold-off has run out, bit 4
// of `spi_actions` makes the SPI task write the marked blocks, one per pass,
// 10 ms apart. The same task writes the potentiometer wipers (bits 0 to 2).
#pragma once
#include <cstddef>
#include <cstdint>

#include "board/ctl.hpp"
#include "board/periph.hpp"
#include "tasks/task_slot.hpp"

namespace controller5x {

class LedDrive;
class TaskKit;

namespace nv {
inline constexpr std::size_t kSize = 128;
inline constexpr std::size_t kBlockSize = 16;
inline constexpr int kBlocks = 8;

// Offsets in the image.
inline constexpr std::size_t kBacklight = 0;
inline constexpr std::size_t kContrast = 1;
inline constexpr std::size_t kSelected = 2;  // bit per channel
inline constexpr std::size_t kIntensity = 4; // A, B, C in percent
inline constexpr std::size_t kCxPorts = 8;
inline constexpr std::size_t kCssPorts = 9;
inline constexpr std::size_t kWiperMax = 10; // A, B, C
inline constexpr std::size_t kUsage = 16;    // A, B, C, system: u32 each
inline constexpr std::size_t kOptions = 32;  // four bytes
inline constexpr std::size_t kUsrVersion = 48;
inline constexpr std::size_t kChannel[3] = {64, 72, 80}; // current byte of A, B, C
inline constexpr std::size_t kChanByte = 1;              // after the current byte
inline constexpr std::size_t kLabel = 2;                 // after the current byte
// The label fields: A and B end where the next channel's current begins.
inline constexpr std::size_t kLabelField[3] = {6, 6, 7};
inline constexpr std::size_t kFourthLabel = 89; // 7 bytes
inline constexpr std::size_t kSysVersion = 96;
inline constexpr std::size_t kSerial = 97; // 15 bytes, zero at 111
inline constexpr std::size_t kSerialLength = 15;
inline constexpr std::size_t kModel = 112;
inline constexpr std::size_t kExtended = 113;
inline constexpr std::size_t kMade = 114; // 8 bytes
inline constexpr std::size_t kMadeLength = 8;

inline constexpr std::uint8_t kUsrVersionValue = 5;
inline constexpr std::uint8_t kSysVersionValue = 2;

// EEPROM commands.
inline constexpr std::uint8_t kWriteEnable = 6;
inline constexpr std::uint8_t kWrite = 2;
inline constexpr std::uint8_t kRead = 3;

// Blocks by what they hold.
inline constexpr int kBlockDisplay = 0; // backlight .. wiper maxima
inline constexpr int kBlockUsage = 1;
inline constexpr int kBlockOptions = 2;
inline constexpr int kBlockUsrVersion = 3;
inline constexpr int kBlockChannelsAB = 4;
inline constexpr int kBlockChannelC = 5;
inline constexpr int kBlockSerial = 6;
inline constexpr int kBlockMade = 7;
} // namespace nv

// Which hold-off a block waits for.
enum class Holdoff : std::uint8_t { user, usage, system };

class NvImage {
  public:
    // What this component reaches of the image.
    struct Context {
        board::Ctl& ctl;
        board::Gpio& gpio;
        board::Spi& spi3; // the EEPROM's bus
        TaskKit& kit;
        LedDrive& drive;
        TaskSlot& slot; // its task
    };
    explicit NvImage(const Context& c) : c_(c) {}

    std::uint8_t NV_Data[nv::kSize]{};
    std::uint8_t spi_blocks_TX = 0;
    std::uint8_t spi_actions = 0; // bits 0..2 wipers A..C, bit 4 blocks
    std::uint16_t data_collected = 0;
    std::uint16_t usr_holdoff = 0, usage_holdoff = 0, sys_holdoff = 0; // ms

    static constexpr std::uint8_t kWriteBlocks = 0x10;
    static constexpr std::uint16_t kUserHoldoffMs = 2000;
    static constexpr std::uint16_t kUsageHoldoffMs = 10000;
    static constexpr std::uint16_t kPassMs = 10;

    std::uint8_t& byte(std::size_t offset) { return NV_Data[offset]; }
    std::uint8_t byte(std::size_t offset) const { return NV_Data[offset]; }
    std::uint32_t usage(int k) const;
    void set_usage(int k, std::uint32_t value);
    bool extended_allowed() const { return NV_Data[nv::kExtended] != 0; }

    // Marks a block and restarts its hold-off at `ms`.
    void schedule(int block, std::uint16_t ms);
    // Marks a block with its kind's own hold-off.
    void schedule(int block);
    static Holdoff holdoff_of(int block);

    // The start-up initialisation: versions, defaults, option reset.
    void init_NV_data();
    bool needs_init() const;
    // Any model letter but C, W and B found at start becomes C.
    void repair_model();

    void start_SPI_task();
    static void SPI_task_code(void* self);

  private:
    void run();
    void read_image();
    void count_down(std::uint16_t& timer);
    bool holdoff_done(int block) const;
    void write_ready_block();
    void write_block(int block);
    void transfer(const std::uint8_t* tx, std::uint8_t* rx, std::size_t n);
    void set_defaults_system();
    void set_defaults_user();

    Context c_;
};

} // namespace controller5x

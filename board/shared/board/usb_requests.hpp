// The standard requests of enumeration as a device core answers them from
// the firmware's descriptors, and the routing of every other request to the
// class: one implementation for the chip's USB core and the host's model of
// it. Independent of any core: the core supplies its control endpoint (send a
// data stage, stall, take an address).
#pragma once
#include <cstdint>

#include "board/usb.hpp"

namespace board {

class UsbControlEndpoint {
  public:
    virtual void send(const std::uint8_t* data, std::uint16_t length) = 0;
    virtual void stall() = 0;
    // SET_ADDRESS: the core takes the address before the status stage.
    virtual void set_address(std::uint8_t address) = 0;

  protected:
    ~UsbControlEndpoint() = default;
};

class UsbRequests {
  public:
    explicit UsbRequests(UsbControlEndpoint& ep0) : ep0_(ep0) {}

    void start(UsbClass& cls, UsbDescriptors& descriptors) {
        cls_ = &cls;
        descriptors_ = &descriptors;
    }
    bool started() const { return cls_ != nullptr; }
    UsbClass* usb_class() const { return cls_; }
    bool configured() const { return config_ != 0; }

    // A SETUP packet has arrived.
    void setup(const UsbSetup& request);
    // Bus reset or disconnection: the configuration ends.
    void bus_reset();
    // Ends the configuration without telling the class, for a core that tells
    // it later from its own interrupt; returns the configuration that ended
    // (0: none was set).
    std::uint8_t end_configuration() {
        const std::uint8_t ended = config_;
        config_ = 0;
        return ended;
    }

  private:
    void standard_device_request(const UsbSetup& r);
    void get_descriptor(const UsbSetup& r);
    void set_configuration(std::uint8_t wanted);
    void send_descriptor(UsbBytes bytes);

    UsbControlEndpoint& ep0_;
    UsbClass* cls_ = nullptr;
    UsbDescriptors* descriptors_ = nullptr;
    std::uint8_t config_ = 0;
    std::uint8_t status_[2] = {};
};

// A setup packet from its eight bytes on the wire (little-endian fields).
constexpr UsbSetup usb_setup_from(const std::uint8_t (&b)[8]) {
    return UsbSetup{b[0], b[1], static_cast<std::uint16_t>(b[2] | b[3] << 8),
                    static_cast<std::uint16_t>(b[4] | b[5] << 8),
                    static_cast<std::uint16_t>(b[6] | b[7] << 8)};
}

} // namespace board

#include "board/usb_requests.hpp"

namespace board {

namespace {
// Configuration descriptor fields.
constexpr std::uint16_t kConfigValueAt = 5;
constexpr std::uint16_t kAttributesAt = 7;
constexpr std::uint8_t kSelfPowered = 0x40;
} // namespace

void UsbRequests::setup(const UsbSetup& r) {
    if (cls_ == nullptr) {
        ep0_.stall();
        return;
    }
    const std::uint8_t type = r.bmRequestType & kUsbTypeMask;
    const std::uint8_t recipient = r.bmRequestType & kUsbRecipientMask;
    if (type == kUsbTypeStandard && recipient == kUsbRecipientDevice) {
        standard_device_request(r);
    } else if (type == kUsbTypeStandard && recipient == kUsbRecipientEndpoint) {
        // Halt features are accepted; no class here halts an endpoint.
        if ((r.bmRequestType & kUsbDirIn) != 0) {
            status_[0] = status_[1] = 0;
            ep0_.send(status_, 2);
        }
    } else if (!configured() || cls_->setup(r) == UsbResult::fail) {
        ep0_.stall();
    }
}

void UsbRequests::bus_reset() {
    const std::uint8_t ended = end_configuration();
    if (ended != 0 && cls_ != nullptr) cls_->deinit(ended);
}

void UsbRequests::standard_device_request(const UsbSetup& r) {
    switch (r.bRequest) {
    case kUsbGetDescriptor: get_descriptor(r); break;
    case kUsbSetAddress: ep0_.set_address(static_cast<std::uint8_t>(r.wValue & 0x7F)); break;
    case kUsbSetConfiguration: set_configuration(static_cast<std::uint8_t>(r.wValue & 0xFF)); break;
    case kUsbGetConfiguration: ep0_.send(&config_, 1); break;
    case kUsbGetStatus: {
        const UsbBytes cfg = descriptors_->configuration();
        const bool self_powered =
            cfg.length > kAttributesAt && (cfg.data[kAttributesAt] & kSelfPowered) != 0;
        status_[0] = self_powered ? 1 : 0;
        status_[1] = 0;
        ep0_.send(status_, 2);
        break;
    }
    default: ep0_.stall(); break;
    }
}

void UsbRequests::get_descriptor(const UsbSetup& r) {
    const std::uint8_t index = r.wValue & 0xFF;
    switch (r.wValue >> 8) {
    case kUsbDescDevice: send_descriptor(descriptors_->device()); break;
    case kUsbDescConfiguration: send_descriptor(descriptors_->configuration()); break;
    case kUsbDescDeviceQualifier: send_descriptor(descriptors_->device_qualifier()); break;
    case kUsbDescOtherSpeedConfiguration:
        send_descriptor(descriptors_->other_speed_configuration());
        break;
    case kUsbDescString:
        send_descriptor(index == 0 ? descriptors_->language() : descriptors_->string(index));
        break;
    default: ep0_.stall(); break;
    }
}

void UsbRequests::set_configuration(std::uint8_t wanted) {
    const UsbBytes cfg = descriptors_->configuration();
    const std::uint8_t offered = cfg.length > kConfigValueAt ? cfg.data[kConfigValueAt] : 0;
    if (wanted == 0) {
        bus_reset();
    } else if (wanted != offered) {
        ep0_.stall();
    } else if (config_ != wanted) {
        if (cls_->init(wanted) == UsbResult::ok)
            config_ = wanted;
        else
            ep0_.stall();
    }
}

void UsbRequests::send_descriptor(UsbBytes bytes) {
    if (bytes.data == nullptr || bytes.length == 0) {
        ep0_.stall();
        return;
    }
    ep0_.send(bytes.data, bytes.length);
}

} // namespace board

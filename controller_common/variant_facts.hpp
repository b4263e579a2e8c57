// What a controller's variant must state for the shared code: a struct of
// constants and lookups, checked where the variant is written, so a missing
// or misnamed fact fails there and not deep inside a shared component.
#pragma once
#include "controller_image.hpp"
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "port_set.hpp"

namespace QV_CONTROLLER_NS {

template <class V>
concept ControllerVariant = requires(char letter) {
    // Channels: the count of LED channels, the option bits, the one letter
    // lookup and its "no such channel".
    { V::kLedChannelCount } -> std::convertible_to<int>;
    { V::kOptionCount } -> std::convertible_to<unsigned>;
    { V::kNoChannel } -> std::convertible_to<int>;
    { V::chan_index(letter) } -> std::same_as<int>;
    // Ports: the USART table and where the host-facing ones are in it, the
    // port-bit sets.
    { V::kUsartPorts[0] } -> std::convertible_to<const UsartPortInfo&>;
    { V::kUsarts } -> std::convertible_to<int>;
    { V::kV24Usart } -> std::convertible_to<int>;
    { V::kPodUsart } -> std::convertible_to<int>;
    { V::usart_ring_bytes() } -> std::convertible_to<std::size_t>;
    { V::kUsartEvents } -> std::convertible_to<std::uint32_t>;
    { V::kHostPorts } -> std::convertible_to<std::uint16_t>;
    { V::kModulePorts } -> std::convertible_to<std::uint16_t>;
    { V::kLiveAtStart } -> std::convertible_to<std::uint16_t>;
    { V::kMonitorTags[0] } -> std::convertible_to<const MonitorTag&>;
    { V::kMonitorTagHelp } -> std::convertible_to<const char*>;
    // Identity: texts, version, models, the USB product.
    { V::kSyslogBanner } -> std::convertible_to<const char*>;
    { V::kWelcome[0] } -> std::convertible_to<const char*>;
    { V::kVersionMajor } -> std::convertible_to<int>;
    { V::kVersionMinor } -> std::convertible_to<int>;
    { V::kVersionBuild } -> std::convertible_to<int>;
    { V::kModels[0] } -> std::convertible_to<const ModelName&>;
    { V::kUnknownModel } -> std::convertible_to<const char*>;
    { V::kModelHardwareCode } -> std::convertible_to<std::uint8_t>;
    { V::kUsbProductId } -> std::convertible_to<std::uint16_t>;
    { V::kUsbProduct } -> std::convertible_to<const char*>;
    requires V::kNoChannel < 0 || V::kNoChannel >= V::kLedChannelCount;
    requires std::size(V::kUsartPorts)
    == static_cast<std::size_t>(V::kUsarts);
    requires V::kV24Usart >= 0 && V::kV24Usart < V::kUsarts;
    requires V::kPodUsart >= 0 && V::kPodUsart < V::kUsarts;
};

} // namespace QV_CONTROLLER_NS

// What a pod's variant must state for the shared pod code: the glass and
// the controller chips that drive it. Each pod checks its Variant here, so a
// missing or misnamed fact fails at the variant.
#pragma once
#include <concepts>

namespace pod {

template <class V>
concept PodVariant = requires {
    { V::kWidth } -> std::convertible_to<int>;  // pixels
    { V::kHeight } -> std::convertible_to<int>; // pixels, whole pages of eight rows
    { V::kChips } -> std::convertible_to<int>;  // controller chips side by side
    requires V::kChips >
    0 && V::kWidth % V::kChips == 0;
    requires V::kHeight % 8 == 0;
};

} // namespace pod

#pragma once

#include "base/EnumText.h"

#include <array>

// How dangerous an action that an agent asks for is. Declaration order is the order of danger, so the
// built-in comparisons of the enumeration are the tier comparisons. Only routine requests can become allow
// rules.
enum class RiskTier { routine, consequential, destructive };

template <>
struct EnumNames<RiskTier> {
    static constexpr std::array names{std::pair{RiskTier::routine, std::string_view("routine")},
                                      std::pair{RiskTier::consequential, std::string_view("consequential")},
                                      std::pair{RiskTier::destructive, std::string_view("destructive")}};
};

namespace RiskTiers {
inline constexpr std::array allCases{RiskTier::routine, RiskTier::consequential, RiskTier::destructive};
} // namespace RiskTiers

#pragma once

#include <cmath>
#include <optional>

// The system's output volume as a fraction from 0.0 to 1.0, or absent. A reading that is not a finite number
// (a volume source that divides by zero) is kept as absent: such a number has no JSON form and never equals
// itself, so a context holding it could neither be sent nor recognised as unchanged. Reads like
// std::optional<double>.
class OutputVolume {
public:
    OutputVolume() = default;
    OutputVolume(std::nullopt_t) {}
    OutputVolume(double fraction)
    {
        if (std::isfinite(fraction))
            m_fraction = fraction;
    }
    OutputVolume(std::optional<double> fraction)
        : OutputVolume(fraction ? OutputVolume(*fraction) : OutputVolume())
    {
    }

    bool has_value() const { return m_fraction.has_value(); }
    explicit operator bool() const { return has_value(); }
    double operator*() const { return *m_fraction; }
    double value_or(double fallback) const { return m_fraction.value_or(fallback); }
    std::optional<double> toOptional() const { return m_fraction; }
    operator std::optional<double>() const { return m_fraction; }

    bool operator==(const OutputVolume&) const = default;
    // Spelled out so that std::optional's own comparison templates never take over (they would call an
    // absent volume unequal to an absent optional).
    friend bool operator==(const OutputVolume& volume, const std::optional<double>& fraction)
    {
        return volume == OutputVolume(fraction);
    }
    friend bool operator==(const OutputVolume& volume, std::nullopt_t) { return !volume.has_value(); }
    friend bool operator==(const OutputVolume& volume, double fraction)
    {
        return volume == OutputVolume(fraction);
    }

private:
    std::optional<double> m_fraction;
};

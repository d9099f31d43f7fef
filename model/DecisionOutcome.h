#pragma once

#include "base/EnumText.h"

#include <array>

// How a decision request ended, as the phone is told in "decision.resolved".
enum class DecisionOutcome {
    approved,
    rejected,
    answered,
    noDecision,    // timed out or withdrawn: the agent asks in its own terminal
    alreadyDecided // a reply for a request no longer pending; only the phone that sent it hears this
};

template <>
struct EnumNames<DecisionOutcome> {
    static constexpr std::array names{
        std::pair{DecisionOutcome::approved, std::string_view("approved")},
        std::pair{DecisionOutcome::rejected, std::string_view("rejected")},
        std::pair{DecisionOutcome::answered, std::string_view("answered")},
        std::pair{DecisionOutcome::noDecision, std::string_view("noDecision")},
        std::pair{DecisionOutcome::alreadyDecided, std::string_view("alreadyDecided")}};
};

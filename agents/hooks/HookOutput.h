#pragma once

#include "agents/hooks/HookInput.h"
#include "agents/hooks/HookVerdict.h"

#include <QString>

#include <optional>

// The text a hook prints for the agent: one compact JSON object, keys sorted, slashes unescaped, no line
// break at the end (the hook mode adds it).
namespace HookOutput {

// None when nothing is to be printed for this verdict and event, an event name that differs in case
// included; the empty text when the output could not be written, which the hook mode does not print either.
std::optional<QString> render(const HookVerdict& verdict, const HookInput& input);

} // namespace HookOutput

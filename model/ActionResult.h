#pragma once

#include "base/EnumText.h"
#include "base/JSONValue.h"

#include <QString>
#include <QUuid>

#include <array>
#include <optional>

// The Mac's answer to one invocation: a key press, a task dispatch or a session reveal.
struct ActionResult {
    enum class Status { success, failure, needsPermission, unknownAction };

    QUuid invocationID{};
    QString actionID{};
    Status status = Status::success;
    std::optional<QString> message{}; // a short sentence for the user

    static ActionResult fromJson(const JSONValue& value, const QString& path);
    JSONValue toJson() const;

    bool operator==(const ActionResult&) const = default;
};

template <>
struct EnumNames<ActionResult::Status> {
    static constexpr std::array names{
        std::pair{ActionResult::Status::success, std::string_view("success")},
        std::pair{ActionResult::Status::failure, std::string_view("failure")},
        std::pair{ActionResult::Status::needsPermission, std::string_view("needsPermission")},
        std::pair{ActionResult::Status::unknownAction, std::string_view("unknownAction")}};
};

#pragma once

#include "base/JSONValue.h"

#include <QDateTime>
#include <QString>

#include <optional>

// A phone paired with this computer, as the stored phone list holds it. Times are stored as seconds (with
// fraction) since 2001-01-01 00:00:00 UTC, the form every stored list has always had.
struct PairedPhone {
    QString id;   // as the phone sent it when pairing
    QString name; // shown to the user
    QDateTime pairedAt;
    std::optional<QDateTime> lastSeen;

    static PairedPhone fromJson(const JSONValue& value, const QString& path);
    JSONValue toJson() const;

    bool operator==(const PairedPhone&) const = default;

    // The stored time form.
    static double referenceSeconds(const QDateTime& time);
    static QDateTime fromReferenceSeconds(double seconds);
};
